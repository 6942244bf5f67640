// pictrender_embedded_png's failures: each one's status, a message naming
// the picture, and no byte written where the image was refused before its
// first row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

// A version 2 picture holding one 16 x 4 one-bit bitmap.
std::vector<uint8_t> PictureWithABitmap() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 40, 60);
  // Two bytes a row hold 16 one-bit pixels, so the loop below owes the record exactly one word for
  // each of its four rows.
  raster::AppendOneBitRecord(b, 0x0090, 2, 0, 0, 4, 16);
  for (int row = 0; row < 4; ++row) b.Word(row % 2 ? 0xAAAA : 0x5555);
  return b.End().bytes;
}

struct Output {
  // Collects what the callbacks see. Calls are counted from 0, so the default refuseAt of -1
  // matches none of them and nothing is refused.
  std::string bytes;
  int writes = 0, refuseAt = -1, restarts = 0, writesAtRestart = -1;
};

// Returning 1 refuses the data. A refused call still counts in `writes` but appends nothing: with
// refuseAt 1 the first chunk is kept and the second is dropped.
int Write(void *closure, const uint8_t *data, size_t length) {
  auto *o = static_cast<Output *>(closure);
  if (o->writes++ == o->refuseAt) return 1;
  o->bytes.append(reinterpret_cast<const char *>(data), length);
  return 0;
}

int RefuseRestart(void *closure) {
  auto *o = static_cast<Output *>(closure);
  o->restarts++;
  o->writesAtRestart = o->writes;
  return 1;
}

// The caller closes the document. The status is checked with EXPECT because ASSERT cannot be used
// in a function that returns a value; callers assert that the pointer is not null instead.
pictrender_document *Open(const std::vector<uint8_t> &bytes, uint64_t maxPixels) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.max_pixels = maxPixels;
  pictrender_document *doc = nullptr;
  EXPECT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "bits.pict", &options, &doc, nullptr), PICTRENDER_OK);
  return doc;
}

TEST(EmbeddedPng, FailuresSayWhatWentWrong) {
  // The limit of 63 is one below the bitmap's 16 x 4 = 64 pixels. The two write cases differ in
  // which call is refused, and so in whether bytes got out first.
  struct Case {
    const char *what;
    uint64_t maxPixels;
    size_t n;
    int refuseAt;
    pictrender_status status;
    bool bytesWritten;
  } cases[] = {
      {"no such object", PICTRENDER_DEFAULT_MAX_PIXELS, 1, -1, PICTRENDER_ERROR_ARGUMENT, false},
      {"above the pixel limit", 63, 0, -1, PICTRENDER_ERROR_TOO_LARGE, false},
      {"the write refused", PICTRENDER_DEFAULT_MAX_PIXELS, 0, 0, PICTRENDER_ERROR_WRITE, false},
      {"a later write refused", PICTRENDER_DEFAULT_MAX_PIXELS, 0, 1, PICTRENDER_ERROR_WRITE, true},
  };
  std::vector<uint8_t> picture = PictureWithABitmap();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pictrender_document *doc = Open(picture, c.maxPixels);
    ASSERT_NE(doc, nullptr);
    Output out;
    out.refuseAt = c.refuseAt;
    uint32_t width = 7, height = 7;
    EXPECT_EQ(pictrender_embedded_png(doc, c.n, nullptr, &width, &height, Write, nullptr, &out), c.status);
    EXPECT_EQ(!out.bytes.empty(), c.bytesWritten);
    // The argument case asks for object 1, so a message about object 0 is not expected there.
    if (c.status != PICTRENDER_ERROR_ARGUMENT) {
      EXPECT_NE(std::string(pictrender_error(doc)).find("bits.pict: embedded object 0: "), std::string::npos)
          << pictrender_error(doc);
    }
    pictrender_close(doc);
  }
  // The closure is null too, and Write would dereference it, so the call has to return before any
  // output.
  EXPECT_EQ(pictrender_embedded_png(nullptr, 0, nullptr, nullptr, nullptr, Write, nullptr, nullptr),
            PICTRENDER_ERROR_ARGUMENT);
}

TEST(EmbeddedPng, ABitmapCutShortIsWrittenAgainWithAlphaOrNotAtAll) {
  // Four rows declared, the data ending in the second.
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 40, 60);
  raster::AppendOneBitRecord(b, 0x0090, 2, 0, 0, 4, 16);
  // Three bytes of the eight declared: row 0 is whole, row 1 has half its pixels. The bytes are
  // then taken without End(), so nothing follows 0xAA.
  b.Word(0x5555).Byte(0xAA);
  std::vector<uint8_t> cut = b.bytes;
  pictrender_document *doc = Open(cut, PICTRENDER_DEFAULT_MAX_PIXELS);
  ASSERT_NE(doc, nullptr);
  size_t count = 0;
  ASSERT_EQ(pictrender_embedded_count(doc, &count), PICTRENDER_OK);
  ASSERT_EQ(count, 1u);
  // A restart refused stops the image: nothing more is written after it.
  Output refused;
  EXPECT_EQ(pictrender_embedded_png(doc, 0, nullptr, nullptr, nullptr, Write, RefuseRestart, &refused),
            PICTRENDER_ERROR_WRITE);
  EXPECT_EQ(refused.restarts, 1);
  EXPECT_GT(refused.writesAtRestart, 0) << "the first pass wrote the rows that came";
  // Equal counts show that Write was not called again once the restart had returned 1.
  EXPECT_EQ(refused.writes, refused.writesAtRestart);
  // Without a way back it is RGBA from its first byte (colour type 6).
  Output rgba;
  uint32_t width = 0, height = 0;
  EXPECT_EQ(pictrender_embedded_png(doc, 0, nullptr, &width, &height, Write, nullptr, &rgba), PICTRENDER_OK)
      << pictrender_error(doc);
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 4u);
  // Colour type sits at offset 25: 8 bytes of signature, 4 of length, 4 of chunk type, 4 of width,
  // 4 of height and 1 of bit depth.
  ASSERT_GT(rgba.bytes.size(), 26u);
  EXPECT_EQ(rgba.bytes.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<int>(rgba.bytes[25]), 6);
  pictrender_close(doc);
}

} // namespace
