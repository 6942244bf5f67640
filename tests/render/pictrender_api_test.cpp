// The render library through its C interface, as a front end uses it:
// opening from a path, a descriptor and bytes; sizes in points and pixels;
// pixels in memory against the PNG it writes; its errors; outputs that are
// the same bytes alone, in a batch and from run to run; and documents in
// several threads at once.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

// A version 2 picture with an extended header of `dpi` units to the inch:
// a frame of 200 x 100 units, a red rectangle and a one-bit bitmap.
std::vector<uint8_t> PictureAt(int dpi, bool bitmap = true) {
  PictBuilder b;
  b.version = 2;
  int right = 200, bottom = 100;
  // Integer division is exact for the resolutions used here: 100 x 200 units give a frame of 50 x
  // 100 points at 144 dpi and 24 x 48 at 300. Another dpi could truncate, and the frame would no
  // longer match the extended header.
  b.Word(0).Rect(0, 0, bottom * 72 / dpi, right * 72 / dpi); // the frame in points
  b.Word(0x0011).Word(0x02FF).Word(0x0C00).Word(0xFFFE).Word(0);
  // Horizontal then vertical resolution, each 16.16 fixed point, so 144 is stored as 0x00900000.
  // The rectangle after them is the same frame in the picture's own units, followed by a reserved
  // long.
  b.Long(static_cast<uint32_t>(dpi) << 16).Long(static_cast<uint32_t>(dpi) << 16);
  b.Rect(0, 0, bottom, right).Long(0);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0); // RGBFgCol red
  b.Op(0x0031).Rect(10, 10, 60, 90);         // paintRect
  if (bitmap) {
    // A row is 2 bytes, too narrow to be packed, so each is written as one plain word. The
    // alternating 0x5555 and 0xAAAA make a checkerboard of 16 x 8 units in the top left corner,
    // clear of the red rectangle.
    raster::AppendOneBitRecord(b, 0x0090, 2, 0, 0, 8, 16);
    for (int row = 0; row < 8; ++row) b.Word(row % 2 ? 0xAAAA : 0x5555);
  }
  return b.End().bytes;
}

// Owns one document and closes it at the end of the scope, including when an ASSERT returns early.
// After a failed open the pointer is still null and is passed to the close as it is. Hand a Doc on
// by pointer: a copy would close the same document twice.
struct Doc {
  pictrender_document *doc = nullptr;
  ~Doc() { pictrender_close(doc); }
};

// Opens bytes under the fixed name "test.pict", which the error test looks for in the messages.
// The library's error string is copied into `message`, or `message` is emptied if there was none,
// and the string is then freed here, so callers have nothing to release.
pictrender_status OpenBytes(const std::vector<uint8_t> &bytes, Doc *d, std::string *message = nullptr,
                            const pictrender_options *options = nullptr) {
  char *error = nullptr;
  pictrender_status s = pictrender_open_bytes(bytes.data(), bytes.size(), "test.pict", options, &d->doc, &error);
  if (message) *message = error ? error : "";
  pictrender_free(error);
  return s;
}

// Write callback that gathers the output in the std::string passed as closure. Returning 0 lets
// the render go on; a nonzero return makes it end with PICTRENDER_ERROR_WRITE.
int Append(void *closure, const uint8_t *data, size_t length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return 0;
}

std::string RenderTo(pictrender_document *doc, pictrender_format format, const pictrender_render_options *ro = nullptr) {
  std::string out;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a failure the caller therefore still gets whatever had been written, perhaps an empty
  // string.
  EXPECT_EQ(pictrender_render_to(doc, ro, format, Append, &out), PICTRENDER_OK) << pictrender_error(doc);
  return out;
}

// Straight RGBA from a PNG in memory.
bool DecodePng(const std::string &png, uint32_t *width, uint32_t *height, std::vector<uint8_t> *rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  // The format has to be set between the two read calls: reading the header fills it in from the
  // file, and PNG_IMAGE_SIZE depends on it. RGBA takes 4 bytes a pixel, so 200 x 100 needs 80000
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  *width = image.width;
  *height = image.height;
  // A row stride of 0 means rows packed with no padding, which lets callers find a pixel at (y *
  // width + x) * 4.
  return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
}

// The pHYs chunk's pixels per metre, or 0.
uint32_t PngPixelsPerMetre(const std::string &png) {
  size_t at = png.find("pHYs");
  // The last byte read is at + 7, hence the check for eight bytes from the chunk's name on: four
  // of the name and four of the big-endian horizontal density. The vertical density is not looked
  // at.
  if (at == std::string::npos || at + 8 > png.size()) return 0;
  // Through uint8_t first, since a plain char may be signed and a byte such as 0xB1 would
  // otherwise spread ones over the higher bits.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(png[i])); };
  return byte(at + 4) << 24 | byte(at + 5) << 16 | byte(at + 6) << 8 | byte(at + 7);
}

// Each case opens the same 200 x 100 unit page at some resolution, asks for a size, and checks
// that the page size call, the PNG, the SVG and the PDF agree on it. With a fit of 400 x 50 the
// height is the tighter limit: the page is halved to 100 x 50 pixels, and the PNG's 72 dpi becomes
// 36.
TEST(RenderLibrary, SizesFollowThePicturesResolution) {
  struct Case {
    int dpi;
    // An asked dpi of 0 keeps the picture's own resolution. At 144 dpi the page is 100 points
    // wide, so asking for 72 gives 100 pixels instead of 200.
    double scale, askedDpi;
    // The box the page must fit in, with its proportions kept; 0 leaves that side free. A width of
    // 50 alone gives 50 x 25.
    uint32_t fitWidth, fitHeight;
    uint32_t width, height; // the page in pixels
    double pngDpi;
  } cases[] = {
      {72, 1, 0, 0, 0, 200, 100, 72},   {144, 1, 0, 0, 0, 200, 100, 144}, {144, 2, 0, 0, 0, 400, 200, 288},
      {144, 1, 72, 0, 0, 100, 50, 72},  {72, 1, 0, 50, 0, 50, 25, 18},    {72, 1, 0, 400, 50, 100, 50, 36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("dpi " + std::to_string(c.dpi) + " scale " + std::to_string(c.scale) + " asked " +
                 std::to_string(c.askedDpi) + " fit " + std::to_string(c.fitWidth) + "x" + std::to_string(c.fitHeight));
    Doc d;
    ASSERT_EQ(OpenBytes(PictureAt(c.dpi), &d), PICTRENDER_OK);
    pictrender_info info{};
    ASSERT_EQ(pictrender_get_info(d.doc, &info), PICTRENDER_OK);
    EXPECT_EQ(info.resolution_x, c.dpi);
    // The size in pixels stays 200 x 100 whatever the dpi, while the size in points shrinks as the
    // dpi grows: 100 x 50 points at 144.
    EXPECT_EQ(info.width_pixels, 200u);
    EXPECT_EQ(info.height_pixels, 100u);
    EXPECT_DOUBLE_EQ(info.width_points, 200.0 * 72 / c.dpi);
    EXPECT_DOUBLE_EQ(info.height_points, 100.0 * 72 / c.dpi);

    pictrender_render_options ro;
    pictrender_render_options_init(&ro);
    ro.scale = c.scale;
    ro.dpi = c.askedDpi;
    ro.width = c.fitWidth;
    ro.height = c.fitHeight;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(pictrender_page_size(d.doc, &ro, &w, &h), PICTRENDER_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    std::string png = RenderTo(d.doc, PICTRENDER_FORMAT_PNG, &ro);
    uint32_t pw = 0, ph = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(DecodePng(png, &pw, &ph, &rgba));
    EXPECT_EQ(pw, c.width);
    EXPECT_EQ(ph, c.height);
    // PNG stores whole pixels per metre, so the expected value is rounded: 72 / 0.0254 is 2834.6
    // and becomes 2835.
    EXPECT_EQ(PngPixelsPerMetre(png), static_cast<uint32_t>(c.pngDpi / 0.0254 + 0.5));

    // SVG and PDF pages are the frame in points, times the scale.
    double points = 200.0 * 72 / c.dpi * (static_cast<double>(c.width) / 200);
    std::string svg = RenderTo(d.doc, PICTRENDER_FORMAT_SVG, &ro);
    char expected[64];
    // %g prints a whole number without decimals, so 200.0 becomes 200. The text around the number,
    // here the quote and "pt" and in the PDF the trailing space, keeps 50 from matching 500.
    std::snprintf(expected, sizeof expected, "width=\"%gpt\"", std::ceil(points));
    EXPECT_NE(svg.find(expected), std::string::npos) << svg.substr(0, 300);
    std::string pdf = RenderTo(d.doc, PICTRENDER_FORMAT_PDF, &ro);
    std::snprintf(expected, sizeof expected, "/MediaBox [ 0 0 %g ", std::ceil(points));
    EXPECT_NE(pdf.find(expected), std::string::npos);
  }
}

TEST(RenderLibrary, PixelsInMemoryAreThePngsPixels) {
  Doc d;
  ASSERT_EQ(OpenBytes(PictureAt(72), &d), PICTRENDER_OK);
  uint32_t pw = 0, ph = 0;
  std::vector<uint8_t> fromPng;
  ASSERT_TRUE(DecodePng(RenderTo(d.doc, PICTRENDER_FORMAT_PNG), &pw, &ph, &fromPng));
  pictrender_image image{};
  ASSERT_EQ(pictrender_render_image(d.doc, nullptr, &image), PICTRENDER_OK) << pictrender_error(d.doc);
  ASSERT_EQ(image.width, pw);
  ASSERT_EQ(image.height, ph);
  // Copies the padding too, if there were any, so the comparison with the PNG's packed rows also
  // requires a stride of exactly 4 * width.
  std::vector<uint8_t> fromMemory(image.pixels, image.pixels + image.stride * image.height);
  pictrender_image_free(&image);
  EXPECT_EQ(fromMemory, fromPng);
  // The red rectangle, the white page around it.
  auto at = [&](uint32_t x, uint32_t y) { return &fromMemory[(y * pw + x) * 4]; };
  // (50, 30) lies inside the rectangle from (10, 10) to (90, 60); (150, 80) lies outside both it
  // and the bitmap. Bytes are in the order red, green, blue, alpha.
  EXPECT_EQ(std::vector<uint8_t>(at(50, 30), at(50, 30) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(at(150, 80), at(150, 80) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));

  // A transparent page: nothing drawn is alpha 0; the PNG keeps alpha.
  pictrender_render_options ro;
  pictrender_render_options_init(&ro);
  ro.background = PICTRENDER_BACKGROUND_TRANSPARENT;
  // The 64 spare bytes show that a buffer larger than the page is accepted; the comparison with
  // the PNG below leaves them out.
  std::vector<uint8_t> buffer(static_cast<size_t>(pw) * ph * 4 + 64);
  ASSERT_EQ(pictrender_render_rgba(d.doc, &ro, buffer.data(), pw * 4, buffer.size()), PICTRENDER_OK);
  EXPECT_EQ(buffer[(80 * pw + 150) * 4 + 3], 0);
  EXPECT_EQ(std::vector<uint8_t>(&buffer[(30 * pw + 50) * 4], &buffer[(30 * pw + 50) * 4] + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  std::vector<uint8_t> transparentPng;
  ASSERT_TRUE(DecodePng(RenderTo(d.doc, PICTRENDER_FORMAT_PNG, &ro), &pw, &ph, &transparentPng));
  EXPECT_EQ(std::vector<uint8_t>(transparentPng.begin(), transparentPng.begin() + pw * ph * 4),
            std::vector<uint8_t>(buffer.begin(), buffer.begin() + pw * ph * 4));
  // A buffer too small is refused, not overrun.
  EXPECT_EQ(pictrender_render_rgba(d.doc, &ro, buffer.data(), pw * 4, pw * 4 * (ph - 1)), PICTRENDER_ERROR_ARGUMENT);
}

// The bare bytes are the reference, and the three other ways in read the same picture behind a
// file header. The PNGs must be identical, while file_id still tells the two forms apart.
TEST(RenderLibrary, OpensFromAPathADescriptorAndBytesAlike) {
  raster::TempDir dir;
  std::vector<uint8_t> bytes = PictureAt(72);
  std::vector<uint8_t> withHeader = PictBuilder{2, bytes}.WithFileHeader();
  std::string path = dir / "a.pict";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(withHeader.data(), 1, withHeader.size(), f);
  std::fclose(f);

  Doc fromBytes, fromPath, fromFd, fromPipe;
  ASSERT_EQ(OpenBytes(bytes, &fromBytes), PICTRENDER_OK);
  ASSERT_EQ(pictrender_open_path(path.c_str(), nullptr, &fromPath.doc, nullptr), PICTRENDER_OK);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pictrender_open_fd(fd, "a.pict", nullptr, &fromFd.doc, nullptr), PICTRENDER_OK);
  close(fd); // the document keeps its own
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The pipe is filled from a second thread because it holds a limited amount: writing everything
  // before opening could block with nobody reading. The loop carries on after a short write.
  std::thread writer([&] {
    for (size_t done = 0; done < withHeader.size();) {
      ssize_t n = write(pipeEnds[1], withHeader.data() + done, withHeader.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing the write end gives the reader its end of file; without it, a read to the end would
    // wait forever.
    close(pipeEnds[1]);
  });
  pictrender_status piped = pictrender_open_fd(pipeEnds[0], "pipe", nullptr, &fromPipe.doc, nullptr);
  // Joined before the status is asserted: an ASSERT that returned with the thread still joinable
  // would end the whole test program. The read end is closed only afterwards, so the writer never
  // writes to a pipe without a reader.
  writer.join();
  close(pipeEnds[0]);
  ASSERT_EQ(piped, PICTRENDER_OK);

  std::string reference = RenderTo(fromBytes.doc, PICTRENDER_FORMAT_PNG);
  for (pictrender_document *doc : {fromPath.doc, fromFd.doc, fromPipe.doc})
    EXPECT_EQ(RenderTo(doc, PICTRENDER_FORMAT_PNG), reference);
  pictrender_info a{}, b{};
  pictrender_get_info(fromBytes.doc, &a);
  pictrender_get_info(fromPath.doc, &b);
  EXPECT_EQ(a.file_id, PF_FILE_PICT);
  EXPECT_EQ(b.file_id, PF_FILE_PICT_V2);
}

TEST(RenderLibrary, ErrorsComeBackAsCodesWithMessages) {
  raster::TempDir dir;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    pictrender_status status;
    const char *words;
  } cases[] = {
      {"text", std::vector<uint8_t>(700, 'x'), PICTRENDER_ERROR_NOT_PICTURE, "not a picture"},
      {"empty", {}, PICTRENDER_ERROR_NOT_PICTURE, "not a picture"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    std::string message;
    EXPECT_EQ(OpenBytes(c.bytes, &d, &message), c.status);
    // A failed open must leave the document null, which Doc's destructor relies on.
    EXPECT_EQ(d.doc, nullptr);
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
    EXPECT_NE(message.find("test.pict"), std::string::npos) << message;
  }
  Doc missing;
  char *error = nullptr;
  std::string path = dir / "missing.pict";
  EXPECT_EQ(pictrender_open_path(path.c_str(), nullptr, &missing.doc, &error), PICTRENDER_ERROR_IO);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find(path), std::string::npos) << error;
  pictrender_free(error);
  EXPECT_EQ(pictrender_open_path(nullptr, nullptr, &missing.doc, nullptr), PICTRENDER_ERROR_ARGUMENT);
  pictrender_options bad;
  pictrender_options_init(&bad);
  // The picture is good, so only the zero limit can be the cause of the refusal, and it comes at
  // opening, before any render.
  bad.max_pixels = 0;
  std::vector<uint8_t> good = PictureAt(72);
  EXPECT_EQ(OpenBytes(good, &missing, nullptr, &bad), PICTRENDER_ERROR_ARGUMENT);

  // A write that fails stops the render with that status.
  Doc d;
  ASSERT_EQ(OpenBytes(good, &d), PICTRENDER_OK);
  auto refuse = [](void *, const uint8_t *, size_t) { return 1; };
  for (pictrender_format format : {PICTRENDER_FORMAT_PNG, PICTRENDER_FORMAT_SVG, PICTRENDER_FORMAT_PDF})
    EXPECT_EQ(pictrender_render_to(d.doc, nullptr, format, refuse, nullptr), PICTRENDER_ERROR_WRITE) << format;
  pictrender_render_options huge;
  pictrender_render_options_init(&huge);
  // 200 x 100 units at this scale would be 200000 x 100000 pixels, which the size call refuses
  // without rendering.
  huge.scale = 1000;
  uint32_t w, h;
  EXPECT_EQ(pictrender_page_size(d.doc, &huge, &w, &h), PICTRENDER_ERROR_ARGUMENT);
}

TEST(RenderLibrary, VectorOutputsAreTheSameBytesAloneInABatchAndFromRunToRun) {
  Doc first, other, again;
  ASSERT_EQ(OpenBytes(PictureAt(72), &first), PICTRENDER_OK);
  ASSERT_EQ(OpenBytes(PictureAt(144), &other), PICTRENDER_OK);
  ASSERT_EQ(OpenBytes(PictureAt(72), &again), PICTRENDER_OK);
  // A date left in the environment of the test run would put a creation date in the PDF and fail
  // the check for none below.
  unsetenv("SOURCE_DATE_EPOCH");
  std::string svg = RenderTo(first.doc, PICTRENDER_FORMAT_SVG), pdf = RenderTo(first.doc, PICTRENDER_FORMAT_PDF);
  ASSERT_NE(svg.find("<image"), std::string::npos); // the bitmap, whose name cairo numbers
  // Rendering another picture in between would move on any numbering kept for the whole process,
  // so names that depended on it would differ in the second output.
  RenderTo(other.doc, PICTRENDER_FORMAT_SVG);
  RenderTo(other.doc, PICTRENDER_FORMAT_PDF);
  EXPECT_EQ(RenderTo(again.doc, PICTRENDER_FORMAT_SVG), svg);
  EXPECT_EQ(RenderTo(again.doc, PICTRENDER_FORMAT_PDF), pdf);
  EXPECT_EQ(pdf.find("/CreationDate"), std::string::npos);
  // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, the date expected below. The
  // variable is removed right after the render so that later tests in this process do not see it.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  std::string dated = RenderTo(again.doc, PICTRENDER_FORMAT_PDF);
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_NE(dated.find("/CreationDate (20231114221320Z)"), std::string::npos);
}

// A raster operation that combines with the page (here patXor) is a group
// blended with the page by mix-blend-mode: vectors at every scale, with no
// image of the page behind them.
TEST(RenderLibrary, AnSvgPageDrawsRasterOperationsAsBlendedVectors) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 3000, 3000);
  b.Op(0x0008).Word(10);                       // PnMode patXor
  b.Op(0x0020).Word(10).Word(10).Word(2990).Word(2990); // Line
  std::vector<uint8_t> bytes = b.End().bytes;
  Doc d;
  ASSERT_EQ(OpenBytes(bytes, &d), PICTRENDER_OK);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    pictrender_render_options ro;
    pictrender_render_options_init(&ro);
    ro.scale = scale;
    std::string svg;
    ASSERT_EQ(pictrender_render_to(d.doc, &ro, PICTRENDER_FORMAT_SVG, Append, &svg), PICTRENDER_OK);
    EXPECT_EQ(svg.find("<image"), std::string::npos) << svg;
    size_t group = svg.find("<g style=\"mix-blend-mode:difference\">");
    ASSERT_NE(group, std::string::npos) << svg;
    // The search starts at the group, so a path that comes before it does not count.
    EXPECT_NE(svg.find("<path", group), std::string::npos) << svg;
    char size[64];
    std::snprintf(size, sizeof size, "width=\"%gpt\"", 3000 * scale);
    EXPECT_NE(svg.find(size), std::string::npos) << svg.substr(0, 400);
  }
}

// Without antialiasing an oval's edge has only the two colours QuickDraw
// drew with; with it (the default) the edge is smoothed.
TEST(RenderLibrary, AntialiasingIsAnOption) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
  b.Op(0x0051).Rect(10, 10, 90, 90); // paintOval, black
  std::vector<uint8_t> bytes = b.End().bytes;
  for (int antialias : {0, 1}) {
    SCOPED_TRACE(antialias);
    // Antialiasing is chosen when the document is opened, not for each render, so each pass of the
    // loop opens the bytes again.
    pictrender_options options;
    pictrender_options_init(&options);
    options.antialias = antialias;
    Doc d;
    ASSERT_EQ(OpenBytes(bytes, &d, nullptr, &options), PICTRENDER_OK);
    pictrender_image image{};
    ASSERT_EQ(pictrender_render_image(d.doc, nullptr, &image), PICTRENDER_OK);
    size_t greys = 0;
    // Looks at the first byte of each four-byte pixel only, which is enough because the oval is
    // black on white: any value other than 0 or 255 is a smoothed edge.
    for (size_t i = 0; i < image.stride * image.height; i += 4)
      if (image.pixels[i] != 0 && image.pixels[i] != 255) greys++;
    pictrender_image_free(&image);
    if (antialias) EXPECT_GT(greys, 0u);
    else EXPECT_EQ(greys, 0u);
  }
}

// Each picture is first rendered alone, then eight threads render the three of them at once, each
// with documents of its own, and every PNG must equal the one made alone.
TEST(RenderLibrary, DocumentsInSeveralThreadsRenderAsOneAlone) {
  std::vector<std::vector<uint8_t>> pictures = {PictureAt(72), PictureAt(144), PictureAt(300, false)};
  std::vector<std::string> alone;
  for (const auto &p : pictures) {
    Doc d;
    ASSERT_EQ(OpenBytes(p, &d), PICTRENDER_OK);
    alone.push_back(RenderTo(d.doc, PICTRENDER_FORMAT_PNG));
  }
  // Sized before the threads start, 8 x 3 = 24 strings, so nothing is reallocated while they run.
  // Thread t writes only slots 3t to 3t + 2, and so no lock is needed.
  std::vector<std::string> got(8 * pictures.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < pictures.size(); ++i) {
        Doc d;
        // The index is shifted by t so that threads start on different pictures: thread 1 takes 1,
        // 2, 0. A failed open leaves its slot empty, which the comparison after the join reports.
        if (OpenBytes(pictures[(i + t) % pictures.size()], &d) != PICTRENDER_OK) continue;
        pictrender_render_to(d.doc, nullptr, PICTRENDER_FORMAT_PNG, Append, &got[t * pictures.size() + i]);
      }
    });
  for (std::thread &t : threads) t.join();
  for (size_t t = 0; t < 8; ++t)
    for (size_t i = 0; i < pictures.size(); ++i)
      EXPECT_EQ(got[t * pictures.size() + i], alone[(i + t) % pictures.size()]) << t << " " << i;
}

} // namespace
