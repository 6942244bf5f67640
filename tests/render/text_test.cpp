// Text as the Macintosh showed it: the faces fontconfig gives the pictures'
// font names, runs condensed to the space up to the next run on their line,
// and the text of the corpus's demo picture inside the boxes drawn for it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/filter_fixture.h"

#ifdef PF_HAVE_TOOLS
#include "support/render_probe.h"

using namespace renderprobe;
using pfhost::Event;

namespace {

// The faces that keep a printer font's metrics, by the name they stand for:
// any of them is a right answer, whichever of them is installed.
const std::set<std::string> kSans = {"Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arimo", "TeX Gyre Heros"};
const std::set<std::string> kSerif = {"Nimbus Roman", "Nimbus Roman No9 L", "Liberation Serif", "Tinos",
                                      "TeX Gyre Termes"};
const std::set<std::string> kMono = {"Nimbus Mono PS", "Nimbus Mono L", "Liberation Mono", "Cousine",
                                     "TeX Gyre Cursor"};

// A set of metric-compatible faces is there (fonts-urw-base35 brings one).
bool HaveMetricFaces() { return kSans.count(pfrender::FaceForFontName("Helvetica")) > 0; }

TEST(RenderFonts, MacintoshNamesGetMetricCompatibleFaces) {
  if (!HaveMetricFaces()) GTEST_SKIP() << "no metric-compatible faces are installed (fonts-urw-base35 has them)";
  struct FontCase {
    const char *name;
    std::set<std::string> faces;
  } cases[] = {
      // the printer fonts and their metric-compatible faces
      {"Helvetica", kSans},
      {"Times", kSerif},
      {"Times New Roman", kSerif},
      {"Courier", kMono},
      {"Courier New", kMono},
      {"Palatino", {"P052", "TeX Gyre Pagella", "URW Palladio L"}},
      {"Symbol", {"Standard Symbols PS", "Standard Symbols L"}},
      {"Zapf Dingbats", {"D050000L", "Dingbats"}},
      {"Bookman", {"URW Bookman", "URW Bookman L", "TeX Gyre Bonum"}},
      {"Avant Garde", {"URW Gothic", "URW Gothic L", "TeX Gyre Adventor"}},
      {"New Century Schoolbook", {"C059", "Century Schoolbook L", "TeX Gyre Schola"}},
      // screen fonts without such a face: the printer font of their measure
      {"Geneva", kSans},
      {"Chicago", kSans},
      {"Applfont", kSans},
      {"Monaco", kMono},
      {"New York", kSerif},
      {"NewYork", kSerif},
      {"Toronto", kSerif},
  };
  for (const FontCase &c : cases) {
    std::string face = pfrender::FaceForFontName(c.name);
    EXPECT_TRUE(c.faces.count(face)) << c.name << " got " << face;
    // The choice is the same every time it is asked for.
    EXPECT_EQ(pfrender::FaceForFontName(c.name), face) << c.name;
  }
}

// Names fontconfig does not know fall back to the generic family.
TEST(RenderFonts, UnknownNamesTakeTheGenericFamily) {
  EXPECT_EQ(pfrender::FaceForFontName(""), "sans-serif");
  EXPECT_EQ(pfrender::FaceForFontName("Zorglub Grotesk"), "sans-serif");
  EXPECT_EQ(pfrender::FaceForFontName("Zorglub Serif"), "serif");
  EXPECT_EQ(pfrender::FaceForFontName("Zorglub Mono"), "monospace");
}

constexpr uint32_t kRedInk = 0x000000FF, kBlueInk = 0x00FF0000;

// A run of 12-point text at (x, baseline 50) in a colour.
std::vector<Event> TextRun(int32_t x, uint32_t color, const std::string &text, int32_t baseline = 50) {
  std::vector<Event> events = {Attr(DrawAttrForeColor, {static_cast<int32_t>(color)}),
                               Obj(DrawObjTextOrigin, {x, baseline - 12, 0, 0}), Obj(DrawObjTextBegin),
                               Call(SO_TEXT_ATTR, {PF_TEXT_ATTR_HEIGHT, 12, 0, 0})};
  for (char c : text) events.push_back(Call(SO_TEXT_CHAR, {static_cast<unsigned char>(c)}));
  events.push_back(Obj(DrawObjTextEnd));
  return events;
}

// The rightmost column holding a pixel tinted by the ink (red or blue, with
// the edges that smoothing leaves), or -1.
int RightmostOf(const Image &image, uint32_t bgr) {
  int right = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      int red = static_cast<int>(p >> 16 & 0xFF), blue = static_cast<int>(p & 0xFF);
      bool tinted = bgr == kRedInk ? red - blue > 64 : blue - red > 64;
      if (tinted) right = std::max(right, x);
    }
  return right;
}

Image PaintRuns(std::initializer_list<std::vector<Event>> runs) {
  std::vector<Event> events = {Header(0, 0, 300, 100)};
  for (const std::vector<Event> &run : runs) events.insert(events.end(), run.begin(), run.end());
  return Paint(events);
}

// A run wider than the space up to the next run on its line is condensed
// into that space; on another line, or with room to spare, it is not.
TEST(RenderText, RunIsCondensedToTheNextRunOnItsLine) {
  const std::string wide = "WWWWWWWWWW";
  Image alone = PaintRuns({TextRun(10, kRedInk, wide)});
  ASSERT_GT(RightmostOf(alone, kRedInk), 60) << "the run is wider than the space in the test";

  Image followed = PaintRuns({TextRun(10, kRedInk, wide), TextRun(60, kBlueInk, "x")});
  int right = RightmostOf(followed, kRedInk);
  EXPECT_GT(right, 40);
  EXPECT_LT(right, 60);
  EXPECT_GE(RightmostOf(followed, kBlueInk), 60);

  Image nextLine = PaintRuns({TextRun(10, kRedInk, wide), TextRun(60, kBlueInk, "x", 80)});
  EXPECT_EQ(RightmostOf(nextLine, kRedInk), RightmostOf(alone, kRedInk));

  Image roomy = PaintRuns({TextRun(10, kRedInk, "ii"), TextRun(200, kBlueInk, "x")});
  EXPECT_EQ(RightmostOf(roomy, kRedInk), RightmostOf(PaintRuns({TextRun(10, kRedInk, "ii")}), kRedInk));
}

// A run waits for the next event, but a shape drawn after it still covers it.
TEST(RenderText, RunIsPaintedBeforeTheShapesAfterIt) {
  std::vector<Event> run = TextRun(10, kRedInk, "WWWW");
  std::vector<Event> events = {Header(0, 0, 300, 100)};
  events.insert(events.end(), run.begin(), run.end());
  events.push_back(Attr(DrawAttrBrush, {0, static_cast<int32_t>(kBlueInk), 0}));
  events.push_back(Attr(DrawAttrPen, {5, 0, 0, 0}));
  events.push_back(Obj(DrawObjRectangle, {0, 0, 300, 100}));
  Image image = Paint(events);
  EXPECT_EQ(RightmostOf(image, kRedInk), -1) << "the rectangle covers the run";
}

bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// In demo.pict every text run lies inside the framed box around it: each run
// painted alone, its pixels (those that differ from a page without it) end
// within the smallest rectangle of the picture around the run's origin.
TEST(RenderText, DemoRunsFitTheirBoxes) {
  if (CorpusDir().empty()) GTEST_SKIP() << CorpusAbsent();
  std::vector<uint8_t> bytes;
  if (!ReadFile(CorpusDir() + "/demo.pict", &bytes)) GTEST_SKIP() << "no demo.pict in the corpus";
  if (!HaveMetricFaces()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  TraceRun trace = RunBytes(bytes, pfhost::DetectFileId(bytes));
  const std::vector<Event> &events = trace.Events();

  std::vector<RectRecord> boxes;
  std::vector<size_t> runStarts; // the index of each run's origin
  for (size_t i = 0; i < events.size(); ++i) {
    const Event &e = events[i];
    if (e.routine != SO_DRAW_OBJECT) continue;
    if (e.code == DrawObjRectangle) boxes.push_back({e.RecordInt(0), e.RecordInt(1), e.RecordInt(2), e.RecordInt(3)});
    if (e.code == DrawObjTextOrigin) runStarts.push_back(i);
  }
  // Every event but the drawing objects, and of the objects those of run k.
  auto paintOnly = [&](size_t k) {
    std::vector<Event> subset;
    bool inRun = false;
    for (size_t i = 0; i < events.size(); ++i) {
      const Event &e = events[i];
      if (e.routine == SO_EMBED_PLACE) continue;
      if (e.routine == SO_DRAW_OBJECT) {
        if (i == k) inRun = true;
        if (!inRun) continue;
        if (e.code == DrawObjTextEnd) inRun = false;
        subset.push_back(e);
        continue;
      }
      subset.push_back(e);
    }
    return Paint(subset);
  };
  Image empty = paintOnly(events.size());
  ASSERT_GT(empty.width, 0);
  int checked = 0;
  for (size_t k : runStarts) {
    int32_t x = events[k].RecordInt(0), top = events[k].RecordInt(1);
    const RectRecord *box = nullptr;
    for (const RectRecord &r : boxes) {
      bool around = r.left <= x && x < r.right && r.top <= top && top < r.bottom;
      bool smaller = !box || (static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top) <
                              static_cast<int64_t>(box->right - box->left) * (box->bottom - box->top));
      if (around && smaller) box = &r;
    }
    if (!box || (box->right - box->left >= empty.width && box->bottom - box->top >= empty.height)) continue;
    Image alone = paintOnly(k);
    int left = empty.width, right = -1;
    for (int py = 0; py < empty.height; ++py)
      for (int px = 0; px < empty.width; ++px)
        if (alone.At(px, py) != empty.At(px, py)) {
          left = std::min(left, px);
          right = std::max(right, px);
        }
    ASSERT_GE(right, 0) << "run at " << x << "," << top << " painted nothing";
    // Page pixels are picture units from the frame's corner (0,0 here).
    EXPECT_GE(left, box->left) << "run at " << x << "," << top;
    EXPECT_LT(right, box->right) << "run at " << x << "," << top << " runs past its box";
    ++checked;
  }
  EXPECT_GE(checked, 6) << "the six runs of the framed list";
}

} // namespace

#endif // PF_HAVE_TOOLS
