// pictconv render --checkpoints N: a paging host that answers every break
// with 1, takes a checkpoint after every read and now and then goes back to
// the checkpoint before the last one paints, pixel for pixel, what a
// straight render paints.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/hardening_inputs.h"
#include "support/pict_builder.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS
#include "page_render.h"

namespace {

renderprobe::Image Render(const std::vector<uint8_t> &bytes, uint32_t checkpoints, std::string *error) {
  cairo_surface_t *s = pfrender::PaintPictureToImage(Filter(), bytes, 1, error, nullptr, checkpoints);
  renderprobe::Image image = renderprobe::FromSurface(s);
  if (s) cairo_surface_destroy(s);
  return image;
}

// The first pixel where two renders differ, for a failure message.
std::string FirstDifference(const renderprobe::Image &a, const renderprobe::Image &b) {
  if (a.width != b.width || a.height != b.height)
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.At(x, y)) + " and " +
               std::to_string(b.At(x, y));
  return "none";
}

// Pictures that show a paging host's faults: an inverted shape painted twice
// would cancel itself, the pen of an all-zero pattern, an origin and clip
// that a return must put back, a polygon cut by its breaks.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Telling() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  PictBuilder invert = PictBuilder::Picture(2, 0, 0, 60, 60);
  for (int i = 0; i < 6; ++i) invert.Op(0x33).Rect(i * 5, i * 5, 40 + i * 3, 40 + i * 3);
  out.emplace_back("inverts", invert.End().bytes);

  PictBuilder pen = PictBuilder::Picture(2, 0, 0, 100, 100);
  pen.Op(0x31).Rect(0, 0, 100, 100).Op(0x07).Word(3).Word(3).Op(0x09).Fill(8, 0x00);
  for (int i = 0; i < 6; ++i) pen.Op(0x20).Word(10 + 10 * i).Word(10).Word(10 + 10 * i).Word(90);
  out.emplace_back("white pen", pen.End().bytes);

  PictBuilder origin = PictBuilder::Picture(2, 0, 0, 100, 100);
  for (int i = 0; i < 5; ++i) {
    origin.Op(0x31).Rect(10 + i, 10 + i, 30 + i, 30 + i);
    origin.Op(0x0C).Word(-7).Word(-5).Op(0x01).Word(10).Rect(i * 7, i * 9, 60 + i * 7, 70 + i * 9);
  }
  out.emplace_back("origins and clips", origin.End().bytes);

  PictBuilder polygon = PictBuilder::Picture(2, 0, 0, 300, 300);
  polygon.Op(0x09).Fill(8, 0x00).Op(0x71).Word(10 + 4 * 400).Rect(0, 0, 300, 300);
  for (int i = 0; i < 400; ++i) polygon.Word((i * 37) % 300).Word((i * 91) % 300);
  out.emplace_back("painted polygon", polygon.End().bytes);
  return out;
}

TEST(RenderCheckpoints, TellingPicturesComeOutTheSame) {
  for (const auto &[name, bytes] : Telling()) {
    std::string error;
    renderprobe::Image straight = Render(bytes, 0, &error);
    ASSERT_GT(straight.width, 0) << name << ": " << error;
    for (uint32_t n : {1u, 2u, 3u}) {
      renderprobe::Image paged = Render(bytes, n, &error);
      EXPECT_TRUE(paged.pixels == straight.pixels && paged.width == straight.width)
          << name << ", --checkpoints " << n << ": " << FirstDifference(straight, paged);
    }
  }
}

// Found with pictures of 70,000 changes: 70,000 x [RGBFgCol, Line, Line]
// rendered with --checkpoints 5 came out 17,868 pixels otherwise than a
// straight render, and 70,000 x [Clip, RGBFgCol, Line, Line] with a moving
// clip 17,800, because the histories stopped at 65,534 entries. The pen
// colours and clips run through a cycle, so the last lines paint over the
// earlier ones in colours a stale state would not give.
TEST(RenderCheckpoints, PicturesOfManyChangesComeOutTheSame) {
  for (bool clips : {false, true}) {
    PictBuilder b = PictBuilder::Picture(2, 0, 0, 32, 32);
    for (int i = 0; i < 70000; ++i) {
      if (clips) b.Op(0x01).Word(10).Rect(i % 11, i % 7, 20 + i % 13, 22 + i % 9);
      b.Op(0x1A).Word((i * 997) & 0xFFFF).Word((i * 7919) & 0xFFFF).Word((i * 1031) & 0xFFFF);
      b.Op(0x20).Word(i % 32).Word(0).Word(31 - i % 32).Word(31);
      b.Op(0x20).Word(0).Word(i % 29).Word(31).Word(28 - i % 29);
    }
    std::vector<uint8_t> bytes = b.End().bytes;
    std::string error;
    renderprobe::Image straight = Render(bytes, 0, &error);
    ASSERT_GT(straight.width, 0) << error;
    renderprobe::Image paged = Render(bytes, 5, &error);
    EXPECT_TRUE(paged.pixels == straight.pixels && paged.width == straight.width)
        << (clips ? "clips, pen colours and lines: " : "pen colours and lines: ") << FirstDifference(straight, paged);
  }
}

TEST(RenderCheckpoints, EveryCorpusPictureComesOutTheSame) {
  std::vector<hardening::CorpusPicture> pictures = hardening::CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << CorpusAbsent();
  size_t compared = 0;
  for (const hardening::CorpusPicture &p : pictures) {
    const std::vector<uint8_t> &bytes = p.bytes;
    const std::string &name = p.name;
    std::string error;
    renderprobe::Image straight = Render(bytes, 0, &error);
    if (straight.width == 0) continue; // a picture the renderer refuses either way
    renderprobe::Image paged = Render(bytes, 3, &error);
    EXPECT_TRUE(paged.pixels == straight.pixels && paged.width == straight.width)
        << name << ": " << FirstDifference(straight, paged);
    compared++;
  }
  EXPECT_GT(compared, 20u);
}

int RunPictconv(const std::string &dir, const std::string &args) {
  std::string cmd = "cd '" + dir + "' && '" + PF_PICTCONV_PATH + "' " + args + " >/dev/null 2>&1";
  int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(RenderCheckpoints, CommandWritesTheSamePngAndChecksItsValue) {
  char pattern[] = "/tmp/pictconv-checkpoints-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  ASSERT_EQ(RunPictconv(dir, "render --make-sample sample.pict"), 0);
  ASSERT_EQ(RunPictconv(dir, "render sample.pict -o straight.png"), 0);
  ASSERT_EQ(RunPictconv(dir, "render --checkpoints 2 sample.pict -o paged.png"), 0);
  std::string straight = Slurp(dir + "/straight.png");
  EXPECT_GT(straight.size(), 100u);
  EXPECT_EQ(Slurp(dir + "/paged.png"), straight);
  EXPECT_EQ(RunPictconv(dir, "render --checkpoints 0 sample.pict -o zero.png"), 2);
  EXPECT_EQ(RunPictconv(dir, "render --checkpoints x sample.pict -o x.png"), 2);
  EXPECT_EQ(RunPictconv(dir, "render --checkpoints 3 --format svg sample.pict -o s.svg"), 2);
  EXPECT_NE(access((dir + "/zero.png").c_str(), F_OK), 0) << "a refused command writes nothing";
  std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace

#endif
