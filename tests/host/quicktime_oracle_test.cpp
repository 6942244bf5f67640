// The host library's own decoders of the legacy QuickTime codecs against
// libavcodec's: frames encoded by libavcodec's encoders (Cinepak, Apple
// Video, Graphics, Animation, raw) and streams written here for what those
// encoders never write (Planar RGB, BMP, grey and indexed Cinepak, skipped
// Apple Video blocks, Animation and raw at 1 to 8 bits, every Graphics
// opcode), each wrapped as a QuickTime image and decoded by both: the two
// images must be equal pixel for pixel, alpha included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pictfilter/kelvutil.h"
#include "support/filter_fixture.h"
#include "support/hardening_inputs.h"
#include "support/libav_oracle.h"
#include "support/quicktime_builder.h"
#include "support/quicktime_streams.h"

namespace {

using qtbuild::QuickTimeImage;
using namespace qtstreams;

std::vector<uint8_t> ObjectOf(const QuickTimeImage &image) {
  PictBuilder b;
  b.version = 2;
  qtbuild::AppendQuickTime(b, image);
  return b.bytes;
}

struct OracleCase {
  std::string name;
  QuickTimeImage image;
};

QuickTimeImage Image(const char *codec, int depth, int width, int height, std::vector<uint8_t> data) {
  QuickTimeImage image;
  image.codec = codec;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.data = std::move(data);
  return image;
}

QuickTimeImage WithPalette(QuickTimeImage image) {
  image.clutId = 0;
  image.colours = PatchPalette();
  return image;
}

// Compares the two decodings; the first difference is named.
// True when they are equal.
bool ExpectSameAsLibavcodec(const OracleCase &c) {
  SCOPED_TRACE(c.name);
  if (c.image.data.empty()) {
    ADD_FAILURE() << "no data made";
    return false;
  }
  std::vector<uint8_t> object = ObjectOf(c.image);
  pfhost::DecodedBitmap ours, theirs;
  std::string ourError, theirError;
  bool ok = pfhost::DecodeQuickTimeImage(object, &ours, &ourError);
  bool theirOk = libavoracle::DecodeObject(object, &theirs, &theirError);
  EXPECT_TRUE(theirOk) << "libavcodec: " << theirError;
  EXPECT_TRUE(ok) << ourError;
  if (!ok || !theirOk) return false;
  EXPECT_EQ(ours.width, theirs.width);
  EXPECT_EQ(ours.height, theirs.height);
  if (ours.width != theirs.width || ours.height != theirs.height || ours.rgba.size() != theirs.rgba.size()) {
    ADD_FAILURE() << "the images' sizes differ";
    return false;
  }
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < ours.rgba.size(); i += 4)
    if (std::memcmp(&ours.rgba[i], &theirs.rgba[i], 4) != 0 && differing++ == 0) first = i / 4;
  if (differing) {
    auto text = [](const std::vector<uint8_t> &p, size_t i) {
      char s[16];
      std::snprintf(s, sizeof s, "%02x%02x%02x/%02x", p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]);
      return std::string(s);
    };
    ADD_FAILURE() << c.name << ": " << differing << " of " << ours.rgba.size() / 4 << " pixels differ; the first at ("
                  << first % static_cast<size_t>(ours.width) << ", " << first / static_cast<size_t>(ours.width)
                  << "): ours " << text(ours.rgba, first) << ", libavcodec " << text(theirs.rgba, first);
  }
  return differing == 0;
}

// --- frames from libavcodec's encoders ------------------------------------------------

struct EncodedKind {
  const char *name, *codec;
  AVCodecID encoder;
  AVPixelFormat format;
  int depth;
};

std::vector<OracleCase> EncodedCases() {
  const EncodedKind kinds[] = {
      {"Cinepak24", "cvid", AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, 24},
      {"AppleVideo", "rpza", AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555, 16},
      {"Graphics", "smc ", AV_CODEC_ID_SMC, AV_PIX_FMT_PAL8, 8},
      {"Animation24", "rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, 24},
      {"Animation16", "rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB555BE, 16},
      {"Animation32", "rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_ARGB, 32},
      {"AnimationGrey", "rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_GRAY8, 40},
      {"Raw24", "raw ", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, 24},
      {"Raw32", "raw ", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, 32},
      {"Raw16", "raw ", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB555BE, 16},
      {"Raw8", "raw ", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_PAL8, 8},
      {"RawGrey", "raw ", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_GRAY8, 40},
  };
  struct Size {
    const char *name;
    int width, height;
  };
  // Block codecs meet edges that are not whole blocks.
  const Size sizes[] = {{"32x16", 32, 16}, {"37x21", 37, 21}, {"160x120", 160, 120}};
  std::vector<OracleCase> cases;
  for (const EncodedKind &k : kinds)
    for (const Size &s : sizes)
      for (auto [pictureName, picture] : {std::pair<const char *, uint32_t (*)(int, int)>{"Smooth", Smooth},
                                          std::pair<const char *, uint32_t (*)(int, int)>{"Patches", Patches}}) {
        QuickTimeImage image =
            Image(k.codec, k.depth, s.width, s.height, Encode(k.encoder, k.format, s.width, s.height, picture));
        if (k.format == AV_PIX_FMT_PAL8) image = WithPalette(image);
        // libavcodec's raw encoder appends the palette to the pixels: a
        // picture's raw data is the pixels alone.
        if (k.encoder == AV_CODEC_ID_RAWVIDEO && k.format == AV_PIX_FMT_PAL8 && !image.data.empty())
          image.data.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
        cases.push_back({std::string(k.name) + "_" + s.name + "_" + pictureName, image});
      }
  return cases;
}

TEST(QuickTimeOracle, FramesOfLibavcodecsEncodersDecodeAlike) {
  size_t cases = 0, alike = 0;
  for (const OracleCase &c : EncodedCases()) {
    if (c.image.data.empty()) {
      std::printf("[ SKIPPED  ] %s: libavcodec's encoder made nothing of this frame\n", c.name.c_str());
      continue;
    }
    ++cases;
    alike += ExpectSameAsLibavcodec(c);
  }
  std::printf("encoded by libavcodec: %zu of %zu frames decode alike\n", alike, cases);
  EXPECT_GT(cases, 0u);
}

// The alpha modes keep the frame's alpha: 32-bit Animation, raw and Planar
// RGB images under mode 0x100 come out with the alpha the data holds.
TEST(QuickTimeOracle, AlphaModesKeepTheFramesAlpha) {
  using Kind = std::tuple<const char *, const char *, AVCodecID>;
  for (auto [name, codec, encoder] : {Kind{"Animation", "rle ", AV_CODEC_ID_QTRLE}, Kind{"Raw", "raw ", AV_CODEC_ID_RAWVIDEO}}) {
    QuickTimeImage image = Image(codec, 32, 20, 12, Encode(encoder, AV_PIX_FMT_ARGB, 20, 12, Smooth));
    if (image.data.empty()) continue;
    image.mode = 0x100;
    ExpectSameAsLibavcodec({name, image});
  }
  QuickTimeImage planar = Image("8BPS", 32, 37, 21, PlanarRgb(37, 21, 4, Smooth));
  planar.mode = 0x100;
  ExpectSameAsLibavcodec({"PlanarRgb", planar});
}

// --- streams written here ------------------------------------------------------------

std::vector<uint8_t> BmpRle4(int width, int height) {
  Bytes out;
  for (int row = 0; row < height; ++row) {
    out.U8(5).U8(0x12);                    // 5 pixels alternating 1 and 2
    out.U8(0).U8(3).U8(0x34).U8(0x50);     // a literal of 3: 3, 4, 5 (padded)
    out.U8(width - 8).U8(0x66);
    out.U8(0).U8(0);
  }
  out.U8(0).U8(1);
  return out.b;
}

// Raw indexed rows of 1, 2 or 4 bits, padded to an even byte count.
std::vector<uint8_t> RawIndexed(int width, int height, int bits) {
  size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  stride += stride & 1;
  std::vector<uint8_t> out(stride * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned v = static_cast<unsigned>((x + 2 * y) % (1 << bits));
      size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
      out[stride * static_cast<size_t>(y) + bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
    }
  return out;
}

// Animation at 2, 4 and 8 bits: per line a skip, literal units, a repeated
// unit, a skip code, another literal, the end code; a header that updates
// only some lines.
std::vector<uint8_t> AnimationIndexed(int lines, int start, bool partial) {
  Bytes body;
  body.U16(partial ? 0x0008 : 0);
  if (partial) body.U16(static_cast<unsigned>(start)).U16(0).U16(static_cast<unsigned>(lines)).U16(0);
  for (int y = 0; y < lines; ++y) {
    body.U8(1 + y % 2);                                  // skip (y % 2) units
    body.U8(2).U32(0x01234567u + static_cast<unsigned>(y)).U32(0x89ABCDEFu);  // two literal units
    body.U8(0x100 - 2).U32(0x11223344u);                 // a unit twice
    body.U8(0).U8(2);                                    // skip one unit
    body.U8(1).U32(0xF0E1D2C3u);
    body.U8(0xFF);
  }
  Bytes out;
  out.U32(static_cast<uint32_t>(body.b.size() + 4)).Put(body.b);
  return out.b;
}

// Animation at 1 bit: pairs of a skip (its high bit starts a line) and a
// code (literal pairs of bytes, a repeated pair, or only a skip).
std::vector<uint8_t> Animation1(int lines) {
  Bytes body;
  body.U16(0);
  for (int y = 0; y < lines; ++y) {
    body.U8(0x80 | (y % 2)).U8(1).U8(0xA5).U8(static_cast<unsigned>(y * 17));  // literal pair
    body.U8(0).U8(0x100 - 2).U8(0x0F).U8(0xF0);                                // pair twice
    body.U8(1).U8(0xFF);                                                       // a skip of 16
    body.U8(0).U8(1).U8(0x3C).U8(0xC3);
  }
  body.U8(0).U8(0);
  Bytes out;
  out.U32(static_cast<uint32_t>(body.b.size() + 4)).Put(body.b);
  return out.b;
}

// Cinepak: two strips, the second with selective and partial codebooks,
// its image inter-coded; entries of 6 bytes (colour) or of 4.
std::vector<uint8_t> CinepakStrips(int width, int height, bool fourByte, bool ownBooks) {
  const size_t entryBytes = fourByte ? 4 : 6;
  auto entry = [&](int i) {
    std::vector<uint8_t> e;
    for (int k = 0; k < 4; ++k) e.push_back(static_cast<uint8_t>(i * 37 + k * 50));
    if (!fourByte) e.insert(e.end(), {static_cast<uint8_t>(i * 13 - 60), static_cast<uint8_t>(100 - i * 7)});
    return e;
  };
  auto strip = [&](int id, int stripHeight, bool selective) {
    Bytes chunks;
    unsigned book = fourByte ? 0x0400 : 0;
    Bytes v1, v4;
    if (!selective) {
      for (int i = 0; i < 16; ++i) v1.Put(entry(i));
      for (int i = 0; i < 16; ++i) v4.Put(entry(i + 20));
      chunks.U16(0x2200 | book).U16(static_cast<unsigned>(4 + v1.b.size())).Put(v1.b);
      chunks.U16(0x2000 | book).U16(static_cast<unsigned>(4 + v4.b.size())).Put(v4.b);
    } else {
      v1.U32(0x50000000u); // entries 1 and 3 replaced
      v1.Put(entry(40)).Put(entry(41));
      chunks.U16(0x2300 | book).U16(static_cast<unsigned>(4 + v1.b.size())).Put(v1.b);
    }
    (void)entryBytes;
    Bytes image;
    int blocks = ((width + 3) / 4) * ((stripHeight + 3) / 4);
    if (id == 0x1000) {
      for (int b = 0; b < blocks; b += 32) {
        uint32_t flags = 0xA5A5A5A5u;
        image.U32(flags);
        for (int k = 0; k < 32 && b + k < blocks; ++k) {
          if (flags >> (31 - k) & 1) image.U8(k % 16).U8((k + 1) % 16).U8((k + 2) % 16).U8((k + 3) % 16);
          else image.U8(k % 16);
        }
      }
      chunks.U16(0x3000).U16(static_cast<unsigned>(4 + image.b.size())).Put(image.b);
    } else {
      // Inter-coded: coded blocks alternate V1 and V4 through one flag word
      // stream; every third block is left as the strip above drew nothing.
      std::vector<bool> bits;
      Bytes indices;
      for (int b = 0; b < blocks; ++b) {
        bool coded = b % 3 != 2;
        bits.push_back(coded);
        if (coded) {
          bool four = b % 2;
          bits.push_back(four);
          if (four) indices.U8(1).U8(3).U8(b % 16).U8(2);
          else indices.U8(b % 4);
        }
      }
      // Flag words go before the blocks they cover: here the whole stream of
      // flags is written up front only when it fits one word per 32 bits
      // read in order, so they are interleaved as the decoder reads them.
      size_t bit = 0, at = 0;
      Bytes out;
      std::vector<uint8_t> idx = indices.b;
      auto word = [&]() {
        uint32_t w = 0;
        for (int k = 0; k < 32; ++k) w |= (bit + static_cast<size_t>(k) < bits.size() && bits[bit + static_cast<size_t>(k)]) ? 1u << (31 - k) : 0;
        out.U32(w);
      };
      size_t flagsLeft = 0;
      for (int b = 0; b < blocks; ++b) {
        if (flagsLeft == 0) { word(); flagsLeft = 32; }
        bool coded = bits[bit++]; --flagsLeft;
        if (!coded) continue;
        if (flagsLeft == 0) { word(); flagsLeft = 32; }
        bool four = bits[bit++]; --flagsLeft;
        size_t n = four ? 4 : 1;
        out.Put(std::vector<uint8_t>(idx.begin() + static_cast<long>(at), idx.begin() + static_cast<long>(at + n)));
        at += n;
      }
      chunks.U16(0x3100).U16(static_cast<unsigned>(4 + out.b.size())).Put(out.b);
    }
    Bytes s;
    s.U16(static_cast<unsigned>(id)).U16(static_cast<unsigned>(12 + chunks.b.size()));
    s.U16(0).U16(0).U16(static_cast<unsigned>(stripHeight)).U16(static_cast<unsigned>(width));
    s.Put(chunks.b);
    return s.b;
  };
  int first = (height / 2 + 3) / 4 * 4;
  std::vector<uint8_t> a = strip(0x1000, first, false), b = strip(0x1100, height - first, true);
  Bytes frame;
  frame.U8(ownBooks ? 1 : 0).U24(static_cast<unsigned>(10 + a.size() + b.size()));
  frame.U16(static_cast<unsigned>(width)).U16(static_cast<unsigned>(height)).U16(2);
  frame.Put(a).Put(b);
  return frame.b;
}

// Apple Video blocks of every kind: a fill, skips, four colours (alone and
// in a run), sixteen colours, to the frame's end or short of it.
std::vector<uint8_t> AppleVideoBlocks(int width, int height, bool toTheEnd) {
  Bytes body;
  int blocks = ((width + 3) / 4) * ((height + 3) / 4), done = 0;
  while (done < blocks) {
    switch (done % 5) {
    case 0: body.U8(0xA0 | 1).U16(0x7C1F); done += 2; break;                                  // fill 2
    case 2: body.U8(0x80 | 0); done += 1; break;                                               // skip 1
    case 3: body.U8(0xC0 | 0).U16(0x03E0).U16(0x001F).U32(0x1B1BE4E4u); done += 1; break;     // four colours
    case 4: {
      if (done % 2) {
        body.U16(0x1234).U16(0x8000 | 0x4321).U32(0x00FFAA55u); // a colour pair for one block
      } else {
        body.U16(0x0421);
        for (int k = 1; k < 16; ++k) body.U16(static_cast<unsigned>(k * 0x0842 & 0x7FFF));
      }
      done += 1;
      break;
    }
    default: body.U8(0x80 | 0); done += 1; break;
    }
    if (!toTheEnd && done > blocks / 2) break;
  }
  Bytes out;
  out.U8(0xE1).U24(static_cast<unsigned>(body.b.size() + 4)).Put(body.b);
  return out.b;
}

// Graphics with every opcode: skips, one colour, two, four and eight
// colours (new and from the tables), repeats of a block and of a pair, and
// sixteen colours. Repeats are placed within a row of blocks: at a row's
// start libavcodec repeats what lies left of the row in its buffer rather
// than the block before (a difference of ours, tested on its own).
std::vector<uint8_t> GraphicsOpcodes(int width, int height) {
  Bytes body;
  const int across = (width + 3) / 4, blocks = across * ((height + 3) / 4);
  int done = 0, step = 0;
  while (done < blocks) {
    int left = blocks - done, column = done % across;
    switch (step++ % 12) {
    case 0:
      if (left < 2) continue;
      body.U8(0x60 | 1).U8(step % 7); // one colour, 2 blocks
      done += 2;
      break;
    case 1: body.U8(0x80).U8(1).U8(2).U16(0xF0F0); done += 1; break;                         // two new colours
    case 2: body.U8(0x90).U8(0).U16(0x0FF0); done += 1; break;                                // two from the table
    case 3: body.U8(0xA0).U8(3).U8(4).U8(5).U8(6).U32(0x1B1BE4E4u); done += 1; break;        // four new
    case 4: body.U8(0xB0).U8(0).U32(0xE4E41B1Bu); done += 1; break;                           // four from the table
    case 5:
      body.U8(0xC0);
      for (int i = 0; i < 8; ++i) body.U8(static_cast<unsigned>(i));
      body.U16(0x0531).U16(0x9753).U16(0xFDB9); // eight new
      done += 1;
      break;
    case 6: body.U8(0xD0).U8(0).U16(0x1111).U16(0x2222).U16(0x3333); done += 1; break;       // eight from the table
    case 7:
      if (column < 1) continue;
      body.U8(0x20); // repeat the last block
      done += 1;
      break;
    case 8:
      if (column < 2 || column + 2 > across || left < 2) continue;
      body.U8(0x40); // repeat the last pair
      done += 2;
      break;
    case 9: body.U8(0x00); done += 1; break; // skip one
    case 10:
      body.U8(0xE0);
      for (int i = 0; i < 16; ++i) body.U8(static_cast<unsigned>((i + step) % 7));
      done += 1;
      break;
    default:
      if (left < 3) continue;
      body.U8(0x10).U8(1); // skip two (long form)
      done += 2;
      break;
    }
  }
  Bytes out;
  out.U8(0).U24(static_cast<unsigned>(body.b.size() + 4)).Put(body.b);
  return out.b;
}

std::vector<OracleCase> WrittenCases() {
  std::vector<OracleCase> cases;
  for (auto [w, h] : {std::pair{32, 16}, std::pair{37, 21}}) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    cases.push_back({"PlanarRgb24_" + size, Image("8BPS", 24, w, h, PlanarRgb(w, h, 3, Smooth))});
    cases.push_back({"PlanarRgb32_" + size, Image("8BPS", 32, w, h, PlanarRgb(w, h, 4, Patches))});
    cases.push_back({"PlanarRgb8_" + size, WithPalette(Image("8BPS", 8, w, h, PlanarRgb(w, h, 1, Patches)))});
    cases.push_back({"BmpRows24_" + size, Image("WRLE", 24, w, h, BmpRows(w, h, 24, Smooth))});
    cases.push_back({"BmpRows8_" + size, WithPalette(Image("WRLE", 8, w, h, BmpRows(w, h, 8, Smooth)))});
    cases.push_back({"BmpRle8_" + size, WithPalette(Image("WRLE", 8, w, h, BmpRle8(w, h)))});
    cases.push_back({"BmpRle4_" + size, Image("WRLE", 4, w, h, BmpRle4(w, h))});
    for (int bits : {1, 2, 4})
      cases.push_back({"RawIndexed" + std::to_string(bits) + "_" + size, Image("raw ", bits, w, h, RawIndexed(w, h, bits))});
    cases.push_back({"RawGrey4_" + size, Image("raw ", 36, w, h, RawIndexed(w, h, 4))});
    for (int bits : {2, 4, 8}) {
      cases.push_back({"Animation" + std::to_string(bits) + "_" + size,
                       Image("rle ", bits, w * 4, h, AnimationIndexed(h, 0, false))});
      cases.push_back({"Animation" + std::to_string(bits) + "Lines_" + size,
                       Image("rle ", bits, w * 4, h, AnimationIndexed(h / 2, 3, true))});
    }
    cases.push_back({"Animation1_" + size, Image("rle ", 1, w * 8, h, Animation1(h))});
    for (bool four : {false, true})
      for (bool own : {false, true}) {
        std::string kind = std::string(four ? "Entries4" : "Entries6") + (own ? "OwnBooks" : "SharedBooks") + "_" + size;
        cases.push_back({"Cinepak24" + kind, Image("cvid", 24, w, h, CinepakStrips(w, h, four, own))});
        cases.push_back({"CinepakGrey" + kind, Image("cvid", 40, w, h, CinepakStrips(w, h, four, own))});
        cases.push_back({"Cinepak8" + kind, WithPalette(Image("cvid", 8, w, h, CinepakStrips(w, h, four, own)))});
      }
    cases.push_back({"AppleVideoBlocks_" + size, Image("rpza", 16, w, h, AppleVideoBlocks(w, h, true))});
    cases.push_back({"AppleVideoShort_" + size, Image("rpza", 16, w, h, AppleVideoBlocks(w, h, false))});
    cases.push_back({"GraphicsOpcodes_" + size, WithPalette(Image("smc ", 8, w, h, GraphicsOpcodes(w, h)))});
  }
  return cases;
}

TEST(QuickTimeOracle, StreamsWrittenHereDecodeAlike) {
  size_t cases = 0, alike = 0;
  for (const OracleCase &c : WrittenCases()) {
    ++cases;
    alike += ExpectSameAsLibavcodec(c);
  }
  std::printf("written here: %zu of %zu streams decode alike\n", alike, cases);
}

} // namespace

// --- the still-image codecs -------------------------------------------------------------

namespace stills {

// Motion JPEG B from a JPEG stream: its header of offsets (to the
// quantization tables, the Huffman tables, the frame and scan headers and
// the data, from the field's start), each segment without its marker, and
// the entropy-coded data without byte stuffing.
std::vector<uint8_t> MotionJpegB(const std::vector<uint8_t> &jpeg) {
  std::vector<uint8_t> dqt, dht, sof, sos, data;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    uint8_t marker = jpeg[at + 1];
    size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
    std::vector<uint8_t> segment(jpeg.begin() + static_cast<long>(at + 2), jpeg.begin() + static_cast<long>(at + 2 + length));
    at += 2 + length;
    if (marker == 0xDB) dqt.insert(dqt.end(), segment.begin(), segment.end());
    else if (marker == 0xC4) dht.insert(dht.end(), segment.begin(), segment.end());
    else if (marker == 0xC0) sof = segment;
    else if (marker == 0xDA) {
      sos = segment;
      for (; at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xD9); ++at) {
        data.push_back(jpeg[at]);
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0x00) ++at;
      }
      break;
    }
  }
  // One segment each: several tables merge under one marker by their length.
  auto merged = [](const std::vector<uint8_t> &tables) {
    // tables holds [length][body] runs: keep the bodies, one length in front
    std::vector<uint8_t> out = {0, 0};
    for (size_t i = 0; i + 2 <= tables.size();) {
      size_t n = static_cast<size_t>(tables[i] << 8 | tables[i + 1]);
      out.insert(out.end(), tables.begin() + static_cast<long>(i + 2), tables.begin() + static_cast<long>(i + n));
      i += n;
    }
    out[0] = static_cast<uint8_t>(out.size() >> 8);
    out[1] = static_cast<uint8_t>(out.size());
    return out;
  };
  std::vector<uint8_t> q = merged(dqt), h = merged(dht);
  Bytes out;
  const uint32_t header = 44;
  uint32_t qAt = header, hAt = qAt + static_cast<uint32_t>(q.size()), fAt = hAt + static_cast<uint32_t>(h.size()),
           sAt = fAt + static_cast<uint32_t>(sof.size()), dAt = sAt + static_cast<uint32_t>(sos.size());
  uint32_t size = dAt + static_cast<uint32_t>(data.size());
  out.U32(0).U32(0x6D6A7067).U32(size).U32(size).U32(0).U32(qAt).U32(hAt).U32(fAt).U32(sAt).U32(dAt).U32(0);
  out.Put(q).Put(h).Put(sof).Put(sos).Put(data);
  return out.b;
}

int LargestDifference(const pfhost::DecodedBitmap &a, const pfhost::DecodedBitmap &b) {
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i])));
  return worst;
}

} // namespace stills

// PNG, TIFF and GIF from libavcodec's encoders decode to libavcodec's
// pixels exactly; JPEG within the few levels two exact transforms differ
// by; Motion JPEG B, rewritten from that JPEG, to the JPEG's own pixels.
TEST(QuickTimeOracle, StillImagesDecodeAsLibavcodecDoes) {
  struct Still {
    const char *name, *codec;
    AVCodecID encoder;
    AVPixelFormat format;
    int tolerance;
  };
  const Still stills[] = {
      {"PngRgb", "png ", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 0},
      {"PngRgba", "png ", AV_CODEC_ID_PNG, AV_PIX_FMT_RGBA, 0},
      {"PngIndexed", "png ", AV_CODEC_ID_PNG, AV_PIX_FMT_PAL8, 0},
      {"TiffRgb", "tiff", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, 0},
      {"TiffIndexed", "tiff", AV_CODEC_ID_TIFF, AV_PIX_FMT_PAL8, 0},
      {"Gif", "gif ", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8, 0},
      {"Jpeg444", "jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, 3},
      {"Jpeg420", "jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 3},
  };
  for (const Still &s : stills)
    for (auto [w, h] : {std::pair{48, 32}, std::pair{37, 21}}) {
      std::string name = std::string(s.name) + "_" + std::to_string(w) + "x" + std::to_string(h);
      SCOPED_TRACE(name);
      QuickTimeImage image = Image(s.codec, 24, w, h, Encode(s.encoder, s.format, w, h, Smooth));
      if (image.data.empty()) {
        std::printf("[ SKIPPED  ] %s: libavcodec's encoder made nothing of this frame\n", name.c_str());
        continue;
      }
      if (s.tolerance == 0) {
        ExpectSameAsLibavcodec({name, image});
        continue;
      }
      pfhost::DecodedBitmap ours, theirs, fromB;
      std::string error;
      ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &ours, &error)) << error;
      ASSERT_TRUE(libavoracle::DecodeObject(ObjectOf(image), &theirs, &error)) << error;
      ASSERT_EQ(ours.width, theirs.width);
      ASSERT_EQ(ours.height, theirs.height);
      EXPECT_LE(stills::LargestDifference(ours, theirs), s.tolerance);
      QuickTimeImage b = Image("mjpb", 24, w, h, stills::MotionJpegB(image.data));
      ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(b), &fromB, &error)) << error;
      EXPECT_EQ(fromB.rgba, ours.rgba) << "Motion JPEG B decodes other than its JPEG";
      pfhost::DecodedBitmap theirB;
      ASSERT_TRUE(libavoracle::DecodeObject(ObjectOf(b), &theirB, &error)) << "libavcodec on Motion JPEG B: " << error;
      EXPECT_LE(stills::LargestDifference(fromB, theirB), s.tolerance);
    }
}

// Every QuickTime image of the shared corpus decodes as libavcodec decodes
// it: exactly for the lossless codecs, within the few levels two JPEG
// decoders' exact transforms differ by for JPEG.
TEST(QuickTimeOracle, CorpusImagesDecodeAsLibavcodecDoes) {
  std::vector<hardening::CorpusPicture> pictures = hardening::CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << CorpusAbsent();
  size_t images = 0, alike = 0;
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, PF_EXT_QUICKTIME);
  for (const hardening::CorpusPicture &p : pictures) {
    TraceRun run = RunBytes(p.bytes, p.fileId);
    for (const pfhost::EmbeddedObject &o : pfhost::CollectEmbeddedObjects(run.Events())) {
      if (!o.IsQuickTime() || o.start + o.length > p.bytes.size()) continue;
      std::vector<uint8_t> object(p.bytes.begin() + static_cast<long>(o.start),
                                  p.bytes.begin() + static_cast<long>(o.start + o.length));
      pfhost::QuickTimeImageInfo info;
      std::string error;
      if (!pfhost::ReadQuickTimeDescription(object, &info, &error)) continue;
      const std::string name = p.name + " at " + std::to_string(o.start) + " (" + info.Summary() + ")";
      SCOPED_TRACE(name);
      pfhost::DecodedBitmap ours, theirs;
      std::string ourError, theirError;
      bool ourOk = pfhost::DecodeQuickTimeImage(object, &ours, &ourError);
      bool theirOk = libavoracle::DecodeObject(object, &theirs, &theirError);
      ++images;
      EXPECT_EQ(ourOk, theirOk) << "ours: " << ourError << "; libavcodec: " << theirError;
      if (!ourOk || !theirOk) continue;
      ASSERT_EQ(ours.width, theirs.width);
      ASSERT_EQ(ours.height, theirs.height);
      const std::string codec(info.codec, 4);
      const int tolerance = codec == "jpeg" || codec == "mjpa" || codec == "mjpb" ? 3 : 0;
      int worst = stills::LargestDifference(ours, theirs);
      EXPECT_LE(worst, tolerance) << "the largest difference of a channel";
      if (worst <= tolerance) ++alike;
    }
  }
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0);
  std::printf("corpus: %zu of %zu QuickTime images decode as libavcodec does\n", alike, images);
  EXPECT_GT(images, 0u) << "no QuickTime image found in the corpus";
}
