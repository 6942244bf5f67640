// The pictures of the shared corpus: each reads to its end, each of its
// embedded bitmaps decodes, and a picture that is a single bitmap covering
// its frame decodes to ImageMagick's pixels.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "pfhost_bitmap.h"
#include "support/raster_support.h"

namespace {

// Returns an empty list both when no corpus folder is set and when it cannot be opened, which the
// test turns into a skip. Sorting makes the pictures run in the same order each time, whatever
// order readdir gives.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::string dir = CorpusDir();
  if (dir.empty()) return files;
  DIR *d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent *entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "README.md") continue;
    files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

// The header starts zeroed, so a run that sends no drawing header leaves an empty frame at 0, 0.
struct PictureRead {
  pfhost::RunResult result;
  DrawingHeaderRecord header{};
  std::vector<pfhost::EmbeddedObject> objects;
};

// Runs the whole document once and picks what it needs from the events as they pass.
PictureRead ReadPicture(const std::vector<uint8_t> &bytes, HostFile *file, int32_t fileId) {
  PictureRead read;
  pfhost::Recorder recorder;
  // The callback below keeps the few events of interest, so the recorder need not hold those of a
  // whole picture.
  recorder.keepEvents = false;
  std::vector<pfhost::Event> embeds;
  recorder.onEvent = [&](const pfhost::Event &e) {
    // The size check keeps the copy from reading past a record of another length.
    if (e.routine == SO_DRAWING_HEADER && e.record.size() == sizeof read.header)
      std::memcpy(&read.header, e.record.data(), sizeof read.header);
    if (e.routine == SO_EMBED_BEGIN || e.routine == SO_EMBED_HEADER || e.routine == SO_EMBED_PLACE)
      embeds.push_back(e);
  };
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  read.result = pfhost::RunDocument(Filter(), file, &recorder, options);
  read.objects = pfhost::CollectEmbeddedObjects(embeds);
  return read;
}

// Compares edges and sizes: a frame from left 10 to right 50 needs a bitmap placed at 10 with
// width 40.
bool CoversFrame(const pfhost::EmbeddedObject &o, const DrawingHeaderRecord &h) {
  return o.placed && o.left == h.frameLeft && o.top == h.frameTop && o.placeWidth == h.frameRight - h.frameLeft &&
         o.placeHeight == h.frameBottom - h.frameTop;
}

// Nine pixels in ten the same as the first.
bool MostlyFlat(const raster::RgbImage &image) {
  // Whole numbers avoid a rounded ratio: of 100 pixels, 90 must match, as 90 * 10 >= 100 * 9. An
  // empty image is not flat.
  size_t same = 0, total = image.pixels.size() / 3;
  for (size_t i = 0; i + 2 < image.pixels.size(); i += 3) same += std::memcmp(&image.pixels[i], &image.pixels[0], 3) == 0;
  return total > 0 && same * 10 >= total * 9;
}

raster::RgbImage AsRgbImage(const pfhost::DecodedBitmap &image) {
  raster::RgbImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels = image.ToRgb();
  return out;
}

// Pixels that came from 16-bit rows carry 0 in their three low bits.
bool FromFiveBitChannels(const pfhost::DecodedBitmap &image) {
  // Every fourth byte is alpha and is passed over. A single 255 in a colour channel makes the
  // answer false, while an all-black image counts as true.
  for (size_t i = 0; i < image.rgba.size(); ++i)
    if (i % 4 != 3 && (image.rgba[i] & 7) != 0) return false;
  return true;
}

TEST(CorpusBitmaps, EveryPictureReadsToItsEndAndItsBitmapsDecode) {
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << CorpusAbsent();
  bool imageMagick = raster::HaveImageMagick();
  raster::TempDir dir;
  // These totals are checked after the loop, so the test cannot pass by having decoded or compared
  // too little.
  int compared = 0, decoded = 0;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(raster::ReadFileBytes(path, &bytes));
    int32_t fileId = pfhost::DetectFileId(bytes);
    ASSERT_NE(fileId, 0);
    pfhost::MemoryFile file(bytes);
    PictureRead read = ReadPicture(bytes, file.file(), fileId);
    EXPECT_TRUE(read.result.end == pfhost::RunEnd::EndBreak || read.result.end == pfhost::RunEnd::DataEnded)
        << pfhost::RunEndName(read.result.end);

    std::vector<pfhost::DecodedBitmap> images;
    for (const pfhost::EmbeddedObject &object : read.objects) {
      SCOPED_TRACE(object.index);
      pfhost::DecodedBitmap image;
      std::string error;
      EXPECT_TRUE(pfhost::DecodeEmbeddedBitmap(Filter(), file.file(), object, &image, &error)) << error;
      EXPECT_EQ(image.rows.size(), static_cast<size_t>(image.height));
      decoded++;
      // Pushed even when decoding failed, so images keeps the same indices as read.objects and
      // images[0] exists below.
      images.push_back(std::move(image));
    }

    // ImageMagick renders the picture as a whole, so its pixels can be set against a bitmap only
    // if that bitmap is the one object and fills the frame.
    if (!imageMagick || read.objects.size() != 1 || !CoversFrame(read.objects[0], read.header)) continue;
    const pfhost::DecodedBitmap &ours = images[0];
    std::string peer = dir / "peer.ppm";
    raster::RgbImage theirs;
    if (!raster::RunQuiet("convert '" + path + "' -depth 8 '" + peer + "'") || !raster::ReadPpm(peer, &theirs)) continue;
    // ImageMagick leaves some pictures it cannot read (direct-colour regions
    // wider than their source, some version 1 bitmaps) flat black, or makes
    // them another size: there is nothing to compare with.
    if (theirs.width != ours.width || theirs.height != ours.height) continue;
    // A flat peer is still compared when our image is flat too and starts with the same colour.
    if (MostlyFlat(theirs) && (!MostlyFlat(AsRgbImage(ours)) || theirs.At(0, 0) != ours.Rgb(0, 0))) continue;
    // A full five-bit channel shifted up gives 248, while scaling it to the whole range gives 255,
    // a difference of 7. Other images must match exactly.
    int tolerance = FromFiveBitChannels(ours) ? 7 : 0;
    int mismatches = 0;
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        uint32_t a = ours.Rgb(x, y), b = theirs.At(x, y);
        // Steps through blue, green and red. The break below leaves after the first channel that
        // is off, so a pixel counts once.
        for (int shift = 0; shift <= 16; shift += 8) {
          int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
          if (std::abs(d) > tolerance) {
            // Only the first three pixels are reported, but the count goes on.
            if (mismatches++ < 3)
              ADD_FAILURE() << "pixel (" << x << "," << y << "): " << std::hex << a << " against " << b;
            break;
          }
        }
      }
    EXPECT_EQ(mismatches, 0);
    compared++;
  }
  EXPECT_GT(decoded, 0);
  if (imageMagick) {
    EXPECT_GE(compared, 5) << "too few pictures could be compared with ImageMagick";
  }
}

} // namespace
