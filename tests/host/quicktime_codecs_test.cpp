// The legacy QuickTime decoders on data that is cut short, corrupted or
// lies about its own size: every prefix and many corruptions of the fuzz
// seeds (among them the inputs fuzzing once found faults with) decode into a
// frame of exactly their size without reading or writing outside it (the
// sanitizer builds see any stray access), and what the decoders do where
// they deliberately differ from libavcodec.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quicktime_codecs.h"

namespace {

struct Decoded {
  bool ok;
  std::vector<uint8_t> rgba;
};

Decoded Decode(pfhost::LegacyCodec codec, const std::vector<uint8_t> &data, int width, int height, int depth) {
  static uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
  pfhost::LegacyFrame frame;
  frame.width = width;
  frame.height = height;
  frame.depth = depth;
  frame.palette = palette;
  frame.paletteSize = 256;
  Decoded d;
  d.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0x5A);
  frame.rgba = d.rgba.data();
  // The data in a block of its own size.
  std::vector<uint8_t> copy(data);
  char error[128];
  d.ok = pfhost::DecodeLegacy(codec, copy.empty() ? nullptr : copy.data(), copy.size(), frame, error, sizeof error);
  return d;
}

std::vector<std::string> Files(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
    closedir(dir);
  }
  return names;
}

// The seeds' first three bytes give width, height and depth as the fuzz
// targets read them.
TEST(QuickTimeCodecs, CutAndCorruptedDataStaysInsideTheFrame) {
  static const int kDepths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40, 3};
  const struct {
    const char *folder;
    pfhost::LegacyCodec codec;
  } codecs[] = {{"raw", pfhost::LegacyCodec::Raw},         {"rle", pfhost::LegacyCodec::Animation},
                {"rpza", pfhost::LegacyCodec::AppleVideo}, {"smc", pfhost::LegacyCodec::Graphics},
                {"cvid", pfhost::LegacyCodec::Cinepak},    {"8bps", pfhost::LegacyCodec::PlanarRgb},
                {"wrle", pfhost::LegacyCodec::WindowsRle}};
  size_t seeds = 0;
  for (const auto &c : codecs) {
    for (const std::string &path : Files(std::string(PF_SOURCE_DIR) + "/fuzz/corpus/quicktime/" + c.folder)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (seed.size() < 3) continue;
      ++seeds;
      SCOPED_TRACE(path);
      const int width = seed[0] + 1, height = seed[1] + 1, depth = kDepths[seed[2] % 12];
      std::vector<uint8_t> data(seed.begin() + 3, seed.end());
      Decoded whole = Decode(c.codec, data, width, height, depth);
      for (size_t n = 0; n < data.size(); ++n) Decode(c.codec, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(n)), width, height, depth);
      // Each byte replaced by values that turn counts and sizes extreme.
      for (size_t i = 0; i < data.size(); ++i)
        for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
          std::vector<uint8_t> bad = data;
          bad[i] = v;
          Decode(c.codec, bad, width, height, depth);
        }
      // The same data into frames of other sizes.
      for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{257, 2}}) Decode(c.codec, data, w, h, depth);
      (void)whole;
    }
  }
  EXPECT_GE(seeds, 7u) << "the seed folders were not found";
}

// A chunk whose own size is smaller than its header ends the data there:
// nothing is drawn and nothing is read past it.
TEST(QuickTimeCodecs, AChunkSmallerThanItsHeaderDrawsNothing) {
  const struct {
    const char *name;
    pfhost::LegacyCodec codec;
    int depth;
    std::vector<uint8_t> data;
  } cases[] = {
      {"Animation", pfhost::LegacyCodec::Animation, 24, {0, 0, 0, 2, 0, 0, 1, 0xFE, 9, 9, 9, 0xFF}},
      {"AppleVideo", pfhost::LegacyCodec::AppleVideo, 16, {0xE1, 0, 0, 1, 0xA0, 0x7F, 0xFF}},
      {"Graphics", pfhost::LegacyCodec::Graphics, 8, {0, 0, 0, 0, 0x60, 5}},
  };
  for (const auto &c : cases) {
    Decoded d = Decode(c.codec, c.data, 4, 4, c.depth);
    EXPECT_TRUE(d.ok) << c.name;
    for (uint8_t b : d.rgba) ASSERT_EQ(b, 0x5A) << c.name << ": a pixel was drawn";
  }
}

// A Graphics block repeated at the start of a row of blocks repeats the
// block before it, the last of the row above (libavcodec repeats what lies
// left of the row in its buffer instead).
TEST(QuickTimeCodecs, GraphicsRepeatsTheBlockBeforeAtARowsStart) {
  std::vector<uint8_t> data = {0, 0, 0, 0, 0xE0};
  for (int k = 0; k < 16; ++k) data.push_back(static_cast<uint8_t>(k));
  data.push_back(0xE0);
  for (int k = 0; k < 16; ++k) data.push_back(static_cast<uint8_t>(0x20 + k));
  data.push_back(0x20); // repeat the last block: the first of the second row
  data.push_back(0x00);
  data[3] = static_cast<uint8_t>(data.size());
  Decoded d = Decode(pfhost::LegacyCodec::Graphics, data, 8, 8, 8);
  ASSERT_TRUE(d.ok);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t *p = &d.rgba[(static_cast<size_t>(y + 4) * 8 + static_cast<size_t>(x)) * 4];
      EXPECT_EQ(p[0], 0x20 + 4 * y + x) << x << "," << y;
    }
}

} // namespace
