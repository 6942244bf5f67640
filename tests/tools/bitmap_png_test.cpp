// Bitmaps written to PNG while their rows arrive: each kind of bitmap in its
// own PNG kind, with the same pixels as the whole-image decoding; the writer
// refuses an image that lacks rows.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>

#include <algorithm>

#include "support/raster_support.h"

#ifdef PF_HAVE_TOOLS
#include "output_file.h"
#include "page_render.h"
#include "pfhost_bitmap.h"
#include "pictfilter/pictrender.h"
#include "png_writer.h"
#include "render_job.h"

namespace {

// Depth and colour kind come from the file's own header, the pixels from libpng's conversion to
// RGBA. The -1 stays when the bytes are too short to hold a header, so it equals no real depth or
// kind.
struct PngRead {
  int bitDepth = -1, colorType = -1;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// libpng's simplified reader turns each kind of PNG into 8-bit RGBA, which hides how the file was
// stored. The stored kind is therefore taken from the raw bytes: 8 of signature, 4 of chunk
// length, 4 of chunk name, 4 of width and 4 of height put the bit depth at byte 24 and the colour
// type at byte 25, hence the minimum of 26.
bool DecodePng(const std::vector<uint8_t> &bytes, PngRead *read) {
  if (bytes.size() < 26) return false;
  read->bitDepth = bytes[24];
  read->colorType = bytes[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // The format must be set before PNG_IMAGE_SIZE is asked, as the size depends on it. The row
  // stride of 0 in the read below means rows without gaps, so pixel (x, y) starts at (y * width +
  // x) * 4.
  image.format = PNG_FORMAT_RGBA;
  read->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, read->rgba.data(), 0, nullptr)) return false;
  read->width = static_cast<int>(image.width);
  read->height = static_cast<int>(image.height);
  return true;
}

bool ReadPng(const std::string &path, PngRead *read) {
  std::vector<uint8_t> bytes;
  return raster::ReadFileBytes(path, &bytes) && DecodePng(bytes, read);
}

// Write callback for pictrender_embedded_png. The closure is the vector passed as the call's last
// argument, and 0 reports that the bytes were taken.
int AppendBytes(void *closure, const uint8_t *data, size_t length) {
  auto *bytes = static_cast<std::vector<uint8_t> *>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return 0;
}

// Restart callback: empties the same vector AppendBytes fills, so that a PNG begun again in
// another kind does not follow the bytes of the one given up.
int DropBytes(void *closure) {
  static_cast<std::vector<uint8_t> *>(closure)->clear();
  return 0;
}

// The caller owns the document and must close it. A failed open is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value, so the caller has to check for null.
pictrender_document *OpenBytes(const std::vector<uint8_t> &bytes, int32_t fileType) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.file_type = fileType;
  pictrender_document *doc = nullptr;
  EXPECT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "t.pict", &options, &doc, nullptr), PICTRENDER_OK);
  return doc;
}

// Writes object `n` of `doc` as PNG through the C interface and checks it
// against `reference` (straight RGBA): in the kind asked for when it is
// given, and with alpha, the same pixels, when the library cannot go back.
void ExpectPngMatches(pictrender_document *doc, size_t n, int width, int height, const std::vector<uint8_t> &reference,
                      int bitDepth, int colorType) {
  // The second round passes a null restart callback. The library then has to choose a kind that
  // can hold whatever rows still come, so that round compares size and pixels but not the kind.
  for (bool canRestart : {true, false}) {
    SCOPED_TRACE(canRestart ? "with a way back" : "without a way back");
    std::vector<uint8_t> png;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(pictrender_embedded_png(doc, n, nullptr, &w, &h, AppendBytes, canRestart ? DropBytes : nullptr, &png),
              PICTRENDER_OK)
        << pictrender_error(doc);
    EXPECT_EQ(static_cast<int>(w), width);
    EXPECT_EQ(static_cast<int>(h), height);
    PngRead read;
    ASSERT_TRUE(DecodePng(png, &read));
    // A negative bitDepth means the caller has no kind to expect, as with the corpus, and switches
    // off both comparisons.
    if (bitDepth >= 0 && canRestart) {
      EXPECT_EQ(read.bitDepth, bitDepth);
      EXPECT_EQ(read.colorType, colorType);
    }
    EXPECT_EQ(read.width, width);
    EXPECT_EQ(read.height, height);
    // Compared inside EXPECT_TRUE so that a failure says only that the pixels differ and does not
    // print parts of two long vectors.
    EXPECT_TRUE(read.rgba == reference);
  }
}

// A bitmap stream written as PNG, checked against DecodeBitmapStream's image.
void ExpectPngMatchesDecoding(const std::vector<uint8_t> &bytes, int bitDepth, int colorType) {
  // The bytes take two routes: the host helper decodes them to a whole image, and the C interface
  // opens them as a bitmap stream whose picture is object 0. A failed ASSERT inside
  // ExpectPngMatches returns only from that function, so the document is still closed here.
  pfhost::MemoryFile file(bytes);
  pfhost::DecodedBitmap reference;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeBitmapStream(Filter(), file.file(), &reference, &error)) << error;
  pictrender_document *doc = OpenBytes(bytes, PF_FILE_BITMAP);
  ASSERT_NE(doc, nullptr);
  ExpectPngMatches(doc, 0, reference.width, reference.height, reference.rgba, bitDepth, colorType);
  pictrender_close(doc);
}

// Builds a record whose palette is made by arithmetic: entry 1 is 0x1357, 0xF0F0, 0x2222. The
// casts keep the low 16 bits, so entry 14 has 14 * 4951 = 69314, stored as 3778. With
// paletteEntries 0 the table stays empty, as the direct-colour cases need.
raster::PixMapRecord Record(uint16_t opcode, uint16_t rowBytes, int rows, int width, uint16_t pixelSize,
                            int paletteEntries, uint16_t packType = 0, uint16_t cmpCount = 1) {
  raster::PixMapRecord r;
  r.opcode = opcode;
  r.rowBytes = rowBytes;
  r.bottom = rows;
  r.right = width;
  r.pixelSize = pixelSize;
  r.packType = packType;
  r.cmpCount = cmpCount;
  for (int i = 0; i < paletteEntries; ++i)
    r.table.push_back({static_cast<uint16_t>(i * 0x1357), static_cast<uint16_t>(0xFFFF - i * 0x0F0F),
                       static_cast<uint16_t>(i * 0x2222)});
  return r;
}

// Appends exactly dataBytes bytes of pixel data, whatever the record's rows call for, and no end
// opcode. Giving fewer than rowBytes * rows is how a case makes its data stop early. Byte 1 is 37,
// and byte 8 is 296 + 1 = 297, stored as 41.
std::vector<uint8_t> Stream(const raster::PixMapRecord &r, size_t dataBytes) {
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  for (size_t i = 0; i < dataBytes; ++i) b.Byte(static_cast<uint8_t>(i * 37 + (i >> 3)));
  return b.bytes;
}

TEST(BitmapPng, EachKindOfBitmapInItsOwnPngKind) {
  raster::TempDir dir;
  PictBuilder oneBit = raster::Version1Stream();
  raster::AppendOneBitRecord(oneBit, 0x90, 2, 0, 0, 3, 13);
  // Three rows of two bytes. The 13 pixels of a row leave three bits over, which must not turn up
  // as pixels.
  oneBit.Bytes({0x12, 0x34, 0xFF, 0x00, 0xA5, 0x5A});
  // The expected kind follows from the record and the data length. Seven 2-bit pixels take 14
  // bits, so 2 bytes a row and 6 for three rows, a complete image. The case that ends in its
  // second row needs 5 * 4 = 20 bytes and gets 7: one row and two bytes of the next. Its palette
  // kind cannot show absent rows, so alpha is expected instead.
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int bitDepth, colorType;
  } cases[] = {
      {"one-bit: grey of depth 1", oneBit.bytes, 1, PNG_COLOR_TYPE_GRAY},
      {"two-bit pixels, widened: palette of depth 4", Stream(Record(0x98, 2, 3, 7, 2, 4, 1), 6), 4,
       PNG_COLOR_TYPE_PALETTE},
      {"four-bit with a short palette: missing colours are black", Stream(Record(0x98, 4, 2, 7, 4, 5, 1), 8), 4,
       PNG_COLOR_TYPE_PALETTE},
      {"eight-bit: palette of depth 8", Stream(Record(0x98, 5, 2, 5, 8, 256, 1), 10), 8, PNG_COLOR_TYPE_PALETTE},
      {"one-bit pixel map: palette of depth 1", Stream(Record(0x98, 2, 2, 9, 1, 2, 1), 4), 1,
       PNG_COLOR_TYPE_PALETTE},
      {"three-byte pixels: RGB", Stream(Record(0x9A, 9, 2, 3, 32, 0, 2), 18), 8, PNG_COLOR_TYPE_RGB},
      {"16-bit pixels: RGB", Stream(Record(0x9A, 8, 2, 4, 16, 0, 1), 16), 8, PNG_COLOR_TYPE_RGB},
      {"no row format: an empty image with alpha", Stream(Record(0x98, 8, 2, 2, 8, 2, 5), 16), 8,
       PNG_COLOR_TYPE_RGB_ALPHA},
      {"data ending in the second of four rows: alpha for the rows that never came",
       Stream(Record(0x98, 5, 4, 5, 8, 256, 1), 7), 8, PNG_COLOR_TYPE_RGB_ALPHA},
      {"one-bit data ending early", Stream(Record(0x98, 2, 3, 9, 1, 2, 1), 3), 8, PNG_COLOR_TYPE_RGB_ALPHA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPngMatchesDecoding(c.bytes, c.bitDepth, c.colorType);
  }
}

TEST(BitmapPng, EveryCorpusBitmapMatchesTheWholeImageDecoding) {
  std::string corpus = CorpusDir();
  // An empty corpus name is not passed to opendir; it and a folder that does not open both end in
  // a skip, not a failure.
  DIR *d = corpus.empty() ? nullptr : opendir(corpus.c_str());
  if (!d) GTEST_SKIP() << CorpusAbsent();
  std::vector<std::string> files;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "README.md") files.push_back(corpus + "/" + name);
  }
  closedir(d);
  // readdir gives names in no fixed order; sorting makes the first failing file the same from run
  // to run.
  std::sort(files.begin(), files.end());
  // Against the C interface's own decoding to pixels, which paints a page
  // by the same bands.
  size_t objects = 0;
  for (const std::string &path : files) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(raster::ReadFileBytes(path, &bytes));
    // Files of no known type, files that do not open and, below, objects that do not decode are
    // passed over: the test compares two ways of decoding and does not demand that either succeeds
    // on a given file.
    if (pictrender_file_type(bytes.data(), bytes.size()) == 0) continue;
    pictrender_document *doc = nullptr;
    if (pictrender_open_bytes(bytes.data(), bytes.size(), path.c_str(), nullptr, &doc, nullptr) != PICTRENDER_OK)
      continue;
    size_t count = 0;
    if (pictrender_embedded_count(doc, &count) != PICTRENDER_OK) count = 0;
    // Stops at the first object that fails, yet leaves the loop normally, so that the document is
    // closed before the return below.
    for (size_t n = 0; n < count && !HasFailure(); ++n) {
      SCOPED_TRACE(path + " object " + std::to_string(n));
      pictrender_image image{};
      if (pictrender_embedded_image(doc, n, nullptr, &image) != PICTRENDER_OK) continue;
      std::vector<uint8_t> reference;
      // Rows are copied one by one because the image's stride may be larger than width * 4, while
      // the decoded PNG has no gaps between its rows.
      for (uint32_t y = 0; y < image.height; ++y)
        reference.insert(reference.end(), image.pixels + y * image.stride, image.pixels + y * image.stride + image.width * 4);
      ExpectPngMatches(doc, n, static_cast<int>(image.width), static_cast<int>(image.height), reference, -1, -1);
      pictrender_image_free(&image);
      objects++;
    }
    pictrender_close(doc);
    if (HasFailure()) return;
  }
  // Guards against a pass in which each file was skipped and nothing was compared.
  EXPECT_GT(objects, 0u);
}

// A page of black and white only is written as one-bit grey, a page of
// greys as grey, any other as RGB; each with the pixels painted.
TEST(BitmapPng, RenderWritesItsPageInTheFewestBitsThatHoldIt) {
  raster::TempDir dir;
  auto picture = [](std::initializer_list<unsigned> colour) {
    PictBuilder b = PictBuilder::Picture(2, 0, 0, 30, 40);
    b.Op(0x1A);
    for (unsigned c : colour) b.Word(static_cast<int>(c));
    b.Op(0x31).Rect(5, 5, 20, 30); // PaintRect in the foreground colour
    return b.End().bytes;
  };
  // `count` squares of 2 x 2 pixels, each of a colour of its own (grey
  // levels when `grey`), on white.
  auto squares = [](int count, bool grey) {
    // Twenty squares of 2 pixels fill the 40-pixel width. Square 255 lies in row 12 and ends at y
    // = 26 of 30, so white always remains and counts as one more colour. As 37 is odd, i * 37 %
    // 256 differs for each i below 256, so no two squares share a red. Blue stays at 127 or less
    // and the greys at 79 * 3 = 237, so no square is white.
    PictBuilder b = PictBuilder::Picture(2, 0, 0, 30, 40);
    for (int i = 0; i < count; ++i) {
      // Multiplying by 0x101 repeats the 8-bit level in both halves of the 16-bit component: level
      // 3 becomes 0x0303 and comes back as exactly 3.
      int level = grey ? i * 3 * 0x101 : 0;
      b.Op(0x1A).Word(grey ? level : (i * 37 % 256) * 0x101).Word(grey ? level : (i * 11 % 256) * 0x101)
          .Word(grey ? level : i / 2 * 0x101);
      b.Op(0x31).Rect(i / 20 * 2, i % 20 * 2, i / 20 * 2 + 2, i % 20 * 2 + 2);
    }
    return b.End().bytes;
  };
  // The counts sit at the limits of each depth, white included: 3 + 1 = 4 colours fit 2 bits, 15 +
  // 1 = 16 fit 4, 255 + 1 = 256 fit 8, and 256 + 1 = 257 no longer fit a palette and need RGB.
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int bitDepth, colorType;
  } cases[] = {
      {"black on white", picture({0, 0, 0}), 1, PNG_COLOR_TYPE_GRAY},
      {"grey on white", picture({0x8080, 0x8080, 0x8080}), 1, PNG_COLOR_TYPE_PALETTE},
      {"red on white", picture({0xFFFF, 0, 0}), 1, PNG_COLOR_TYPE_PALETTE},
      {"three colours and white", squares(3, false), 2, PNG_COLOR_TYPE_PALETTE},
      {"fifteen colours and white", squares(15, false), 4, PNG_COLOR_TYPE_PALETTE},
      {"255 colours and white", squares(255, false), 8, PNG_COLOR_TYPE_PALETTE},
      {"256 colours and white", squares(256, false), 8, PNG_COLOR_TYPE_RGB},
      {"80 greys", squares(80, true), 8, PNG_COLOR_TYPE_GRAY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir / "in.pict", out = dir / "out.png";
    FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    pictconv::Job job;
    job.input = in;
    job.output = out;
    pictconv::JobResult result = pictconv::RunJob(job);
    // Must stop the test on failure: the rounds share one output name, so an earlier round's PNG
    // could otherwise be read as this one's.
    ASSERT_TRUE(result.ok) << result.error;
    PngRead read;
    ASSERT_TRUE(ReadPng(out, &read));
    EXPECT_EQ(read.bitDepth, c.bitDepth);
    EXPECT_EQ(read.colorType, c.colorType);
    std::string error;
    cairo_surface_t *page = pfrender::PaintPictureToImage(Filter(), c.bytes, 1, &error);
    ASSERT_NE(page, nullptr) << error;
    // The loop below walks both buffers by the PNG's size, so a page of another size has to end
    // the test before it.
    ASSERT_EQ(read.width, cairo_image_surface_get_width(page));
    ASSERT_EQ(read.height, cairo_image_surface_get_height(page));
    const unsigned char *data = cairo_image_surface_get_data(page);
    int stride = cairo_image_surface_get_stride(page);
    int differing = 0;
    for (int y = 0; y < read.height; ++y)
      for (int x = 0; x < read.width; ++x) {
        // A pixel is one 32-bit word in the machine's byte order, with red in bits 16 to 23, green
        // in 8 to 15 and blue in 0 to 7. Its top byte is not compared; the PNG's alpha must be
        // 255.
        uint32_t p = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
        const uint8_t *q = read.rgba.data() + (static_cast<size_t>(y) * read.width + x) * 4;
        // Differing pixels are counted so that a bad page gives one failure with a number, not one
        // for each pixel.
        differing += q[0] != ((p >> 16) & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != (p & 0xFF) || q[3] != 255;
      }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(page);
  }
}

// Collects what a writer sends in memory and never reports a failed write.
struct BytesSink : pfpng::Sink {
  std::vector<uint8_t> bytes;
  bool Write(const void *data, size_t length) override {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + length);
    return true;
  }
};

TEST(BitmapPng, AWholeImageIsCompressedInBandsJoinedIntoOneStream) {
  // Images of several bands of about a megabyte each, more bands than are
  // compressed at once: what libpng reads back (checking every chunk's CRC
  // and the stream's Adler-32) is what the row-by-row writer writes.
  struct Case {
    pfpng::Kind kind;
    int bitDepth;
    uint32_t width, height;
  };
  // The large images hold between 5.4 and 6 million bytes: 700 * 3 * 2600 = 5,460,000 for the
  // first, 9000 / 8 * 5000 = 5,625,000 for the one-bit one. The last, of 9 bytes, covers an image
  // far smaller than one band.
  const Case cases[] = {{pfpng::Kind::Rgb, 8, 700, 2600},
                        {pfpng::Kind::Rgba, 8, 500, 3000},
                        {pfpng::Kind::Grey, 8, 2000, 2700},
                        {pfpng::Kind::Grey, 1, 9000, 5000},
                        {pfpng::Kind::Rgb, 8, 3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.bitDepth) +
                 " bits");
    pfpng::Format format;
    format.kind = c.kind;
    format.bitDepth = c.bitDepth;
    format.width = c.width;
    format.height = c.height;
    // 300 dots an inch is 300 / 0.0254 = 11811.02 a metre, stored as 11811, or 0x2E23, the value
    // searched for below.
    format.dpiX = format.dpiY = 300;
    size_t rowBytes = pfpng::RowBytes(format);
    // A row depends on nothing but y and the fixed rowBytes, so WriteImage may ask for rows in any
    // order and get the same bytes as the row-by-row loop. Byte 7 of row 2 is 1 + 6 + 14 % 5 = 11.
    auto rowAt = [&](uint32_t y, uint8_t *row) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>((i / 7 + y * 3 + (i * y) % 5) & 0xFF);
    };
    BytesSink whole, again, rows;
    std::string error;
    ASSERT_TRUE(pfpng::WriteImage(&whole, format, rowAt, &error)) << error;
    // Written a second time because bands compressed side by side may finish in a different order,
    // which must not show in the output.
    ASSERT_TRUE(pfpng::WriteImage(&again, format, rowAt, &error)) << error;
    EXPECT_TRUE(whole.bytes == again.bytes) << "the bytes depend on the image alone";
    // The writer is used in a fixed order: Begin with the sink and format, WriteRow once for each
    // row from the top, then Finish.
    pfpng::Writer writer;
    ASSERT_TRUE(writer.Begin(&rows, format, &error)) << error;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < c.height; ++y) {
      rowAt(y, row.data());
      ASSERT_TRUE(writer.WriteRow(row.data(), &error)) << error;
    }
    ASSERT_TRUE(writer.Finish(&error)) << error;
    PngRead fromWhole, fromRows;
    ASSERT_TRUE(DecodePng(whole.bytes, &fromWhole));
    ASSERT_TRUE(DecodePng(rows.bytes, &fromRows));
    EXPECT_EQ(fromWhole.width, static_cast<int>(c.width));
    EXPECT_EQ(fromWhole.bitDepth, c.bitDepth);
    EXPECT_EQ(fromWhole.colorType, fromRows.colorType);
    // Pixels are compared, not file bytes, since two valid compressions of the same rows need not
    // be equal.
    EXPECT_TRUE(fromWhole.rgba == fromRows.rgba) << "the pixels differ";
    // Both record the resolution: pHYs of 11811 pixels a metre.
    const uint8_t phys[] = {'p', 'H', 'Y', 's', 0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};
    EXPECT_NE(std::search(whole.bytes.begin(), whole.bytes.end(), std::begin(phys), std::end(phys)), whole.bytes.end());
  }
}

TEST(BitmapPng, AnImageWithoutAllItsRowsIsRefused) {
  raster::TempDir dir;
  std::string error;
  std::unique_ptr<pfout::OutputFile> out = pfout::OutputFile::Open(dir / "short.png", {}, &error);
  ASSERT_TRUE(out) << error;
  // Passes the writer's bytes on to the output file through a borrowed pointer. The file is
  // declared before the sink and the sink before the writer, so they are destroyed in the reverse
  // order and neither goes before its user.
  struct ToOutput : pfpng::Sink {
    pfout::OutputFile *file = nullptr;
    bool Write(const void *data, size_t length) override { return file->Write(data, length); }
  } sink;
  sink.file = out.get();
  pfpng::Writer writer;
  pfpng::Format format;
  format.width = 4;
  format.height = 3;
  ASSERT_TRUE(writer.Begin(&sink, format, &error)) << error;
  std::vector<uint8_t> row(pfpng::RowBytes(format), 0x80);
  // Four pixels in 12 bytes: a Format whose kind and depth are left alone means three bytes a
  // pixel.
  EXPECT_EQ(row.size(), 12u);
  ASSERT_TRUE(writer.WriteRow(row.data(), &error));
  // One row of three was written, so Finish has to fail, and its message must give both numbers.
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_NE(error.find("1 of its 3 rows"), std::string::npos) << error;
}

} // namespace

#endif
