// pictconv render's options for collections: --relative trees, page sizes
// and backgrounds, hard edges, the batch's summary line, short usage
// errors, CRLF lists and FIFO inputs.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "support/pictconv_run.h"

#ifdef PF_HAVE_TOOLS

using pictconvrun::Exists;
using pictconvrun::Folder;
using pictconvrun::Pictconv;
using pictconvrun::Quote;
using pictconvrun::ReadFile;
using pictconvrun::Result;
using pictconvrun::WriteFile;

namespace {

// A red oval on a 200 x 100 frame, behind the 512-byte header.
std::vector<uint8_t> Oval() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0);
  b.Op(0x0051).Rect(10, 10, 90, 190).End();
  return b.WithFileHeader();
}

// A PNG file decoded by libpng as straight RGBA.
struct Rgba {
  uint32_t width = 0, height = 0;
  png_byte colorType = 0; // as the file has it
  std::vector<uint8_t> pixels;
  const uint8_t *At(uint32_t x, uint32_t y) const { return &pixels[(size_t{y} * width + x) * 4]; }
};

Rgba ReadRgba(const std::string &path) {
  Rgba out;
  std::string bytes = ReadFile(path);
  if (bytes.size() > 26) out.colorType = static_cast<png_byte>(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    out.pixels.clear();
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  return out;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

// --relative keeps each input's folders below DIR, so two x.pict in
// different folders no longer clash; without it the clash is refused with
// both inputs named.
TEST(RenderArchiveOptions, RelativeKeepsTheTreeAndAClashNamesBothInputs) {
  Folder f;
  ASSERT_EQ(std::system(("mkdir -p " + Quote(f / "a/b") + " " + Quote(f / "c")).c_str()), 0);
  ASSERT_TRUE(WriteFile(f / "a/b/x.pict", Oval()));
  ASSERT_TRUE(WriteFile(f / "c/x.pict", Oval()));
  Result r = Pictconv(f, "render a/b/x.pict ./c/x.pict -d out --relative");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(f / "out/a/b/x.png"));
  EXPECT_TRUE(Exists(f / "out/c/x.png"));
  EXPECT_EQ(ReadFile(f / "out/a/b/x.png"), ReadFile(f / "out/c/x.png"));

  r = Pictconv(f, "render a/b/x.pict c/x.pict -d flat");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "pictconv render: c/x.pict: another input already writes flat/x.png (a/b/x.pict)"))
      << r.err;

  r = Pictconv(f, "render a/../c/x.pict -d out --relative");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "a/../c/x.pict: --relative cannot place a path through '..'")) << r.err;
  EXPECT_FALSE(Exists(f / "c.png"));
}

// --width fits the page (the height follows the picture's proportions),
// --background transparent makes an RGBA page clear where nothing is
// drawn, a colour fills it, and --no-antialias leaves only the two
// colours of a hard-edged oval.
TEST(RenderArchiveOptions, SizesBackgroundsAndHardEdges) {
  Folder f;
  ASSERT_TRUE(WriteFile(f / "o.pict", Oval()));
  struct Case {
    const char *options;
    uint32_t width, height;
    png_byte colorType;          // 6: RGBA, 2: an opaque page (RGB, or a palette of its colours)
    uint8_t corner[4];           // the pixel at (0, 0)
  } cases[] = {
      {"--width 256 --background transparent", 256, 128, 6, {0, 0, 0, 0}},
      {"--height 50", 100, 50, 2, {255, 255, 255, 255}},
      {"--width 400 --height 100", 200, 100, 2, {255, 255, 255, 255}},
      {"--background '#336699'", 200, 100, 2, {0x33, 0x66, 0x99, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Result r = Pictconv(f, std::string("render o.pict -o page.png ") + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    Rgba page = ReadRgba(f / "page.png");
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    if (c.colorType == PNG_COLOR_TYPE_RGB) {
      EXPECT_TRUE(page.colorType == PNG_COLOR_TYPE_RGB || page.colorType == PNG_COLOR_TYPE_PALETTE) << int{page.colorType};
    } else {
      EXPECT_EQ(page.colorType, c.colorType);
    }
    ASSERT_FALSE(page.pixels.empty());
    EXPECT_EQ(std::vector<uint8_t>(page.At(0, 0), page.At(0, 0) + 4), std::vector<uint8_t>(c.corner, c.corner + 4));
    const uint8_t *middle = page.At(page.width / 2, page.height / 2);
    EXPECT_EQ(std::vector<uint8_t>(middle, middle + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  }

  // Smoothed edges mix red and white; hard ones never do.
  auto mixed = [](const Rgba &page) {
    size_t n = 0;
    for (size_t i = 0; i < page.pixels.size(); i += 4) {
      bool red = page.pixels[i] == 255 && page.pixels[i + 1] == 0 && page.pixels[i + 2] == 0;
      bool white = page.pixels[i] == 255 && page.pixels[i + 1] == 255 && page.pixels[i + 2] == 255;
      n += !red && !white;
    }
    return n;
  };
  ASSERT_EQ(Pictconv(f, "render o.pict -o smooth.png").status, 0);
  Result r = Pictconv(f, "render o.pict -o hard.png --no-antialias");
  ASSERT_EQ(r.status, 0) << r.err;
  Rgba smooth = ReadRgba(f / "smooth.png"), hard = ReadRgba(f / "hard.png");
  ASSERT_FALSE(hard.pixels.empty());
  EXPECT_GT(mixed(smooth), 0u);
  EXPECT_EQ(mixed(hard), 0u);

  const char *bad[] = {"--background red", "--background '#12345'", "--width 0", "--width 10 --scale 2"};
  for (const char *options : bad) {
    r = Pictconv(f, std::string("render o.pict -o x.png ") + options);
    EXPECT_EQ(r.status, 2) << options;
  }
}

// A batch ends with its summary line on stderr (here not a terminal, so
// only for more than one input); a single input has none; a usage error is
// its reason and a pointer to the help, not the help.
TEST(RenderArchiveOptions, TheSummaryLineAndShortUsageErrors) {
  Folder f;
  ASSERT_TRUE(WriteFile(f / "a.pict", Oval()));
  ASSERT_TRUE(WriteFile(f / "b.pict", Oval()));
  ASSERT_TRUE(WriteFile(f / "notes.txt", std::vector<uint8_t>(40, 'x')));
  Result r = Pictconv(f, "render a.pict b.pict notes.txt -d out");
  EXPECT_EQ(r.status, 1);
  std::regex summary(
      "\npictconv render: 3 inputs: 2 converted, 1 failed, 0 skipped, 0 partial in [0-9]+\\.[0-9] s\n$");
  EXPECT_TRUE(std::regex_search("\n" + r.err, summary)) << r.err;
  r = Pictconv(f, "render a.pict b.pict -d out --skip-existing");
  EXPECT_TRUE(Contains(r.err, "2 inputs: 0 converted, 0 failed, 2 skipped")) << r.err;

  r = Pictconv(f, "render a.pict -o a.png");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  for (const char *args : {"render a.pict --scale 0", "render --frob a.pict", "render"}) {
    r = Pictconv(f, args);
    EXPECT_EQ(r.status, 2) << args;
    std::regex usage("^pictconv render: [^\n]+\nTry 'pictconv render --help'\\.\n$");
    EXPECT_TRUE(std::regex_search(r.err, usage)) << args << ": " << r.err;
  }
}

// A list with CRLF line ends names its files without the CR; a FIFO is
// read as standard input is, within --max-input.
TEST(RenderArchiveOptions, CrlfListsAndFifoInputs) {
  Folder f;
  ASSERT_TRUE(WriteFile(f / "a.pict", Oval()));
  ASSERT_TRUE(WriteFile(f / "b.pict", Oval()));
  std::string list = "a.pict\r\nb.pict\r\n";
  ASSERT_TRUE(WriteFile(f / "list.txt", std::vector<uint8_t>(list.begin(), list.end())));
  Result r = Pictconv(f, "render --files-from list.txt -d out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(f / "out/a.png"));
  EXPECT_TRUE(Exists(f / "out/b.png"));

  ASSERT_EQ(std::system(("mkfifo " + Quote(f / "pipe.pict")).c_str()), 0);
  // The writer waits for the reader, then goes away.
  ASSERT_EQ(std::system(("(timeout 20 cat " + Quote(f / "a.pict") + " > " + Quote(f / "pipe.pict") + " &)").c_str()), 0);
  r = Pictconv(f, "render pipe.pict -o fifo.png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(f / "fifo.png"), ReadFile(f / "out/a.png"));

  ASSERT_EQ(std::system(("(timeout 20 cat " + Quote(f / "a.pict") + " > " + Quote(f / "pipe.pict") + " 2>/dev/null &)").c_str()),
            0);
  r = Pictconv(f, "render pipe.pict -o small.png --max-input 100");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "pipe.pict: the stream is larger than --max-input (100 bytes)")) << r.err;
  EXPECT_FALSE(Exists(f / "small.png"));
}

#endif
