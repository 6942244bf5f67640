// The SVG writer on display lists made by hand: what it draws (read back
// through librsvg, an independent renderer), its text, its escaping, its
// reproducibility and that it streams.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "svg/svg_writer.h"

namespace {

using namespace pfrender::core;
namespace svg = pfrender::svg;

class StringSink : public pfpng::Sink {
public:
  // With failAfter negative, no write fails. Otherwise a chunk that would take the text past
  // failAfter bytes is refused whole, and what came before it stays.
  bool Write(const void *data, size_t length) override {
    if (failAfter >= 0 && static_cast<long>(text.size() + length) > failAfter) return false;
    text.append(static_cast<const char *>(data), length);
    return true;
  }
  std::string text;
  long failAfter = -1;
};

// A list made op by op.
struct ListMaker {
  DisplayList list;
  ListMaker(int w, int h) {
    list.page.frameRight = w;
    list.page.frameBottom = h;
    list.ops.push_back(Op{});
  }
  // The makers below return indices, not pointers, since ops name their paints, paths and images
  // by index; an index stays good however much the list grows. The colour is 0xRRGGBB.
  uint32_t Solid(uint32_t rgb) {
    Paint p;
    p.color = rgb;
    list.paints.push_back(p);
    return static_cast<uint32_t>(list.paints.size() - 1);
  }
  // One byte for each row, its top bit the leftmost pixel: 0xF0 sets the left four of eight. Set
  // bits get `on`, clear bits `off`; both are ARGB, so an `off` of 0 leaves what lies below
  // showing.
  uint32_t Tile(std::initializer_list<uint8_t> rows, uint32_t on, uint32_t off) {
    Paint p;
    p.kind = PaintKind::Tile;
    int i = 0;
    for (uint8_t r : rows) p.bits[i++] = r;
    p.on = on, p.off = off;
    list.paints.push_back(p);
    return static_cast<uint32_t>(list.paints.size() - 1);
  }
  // The pixels run row by row as premultiplied ARGB, w * h of them; heldRows = h says that none is
  // lacking.
  uint32_t Pixels(int w, int h, std::vector<uint32_t> pixels) {
    Image image;
    image.width = w, image.height = h, image.heldRows = h;
    image.pixels = std::make_shared<const std::vector<uint32_t>>(std::move(pixels));
    list.images.push_back(image);
    return static_cast<uint32_t>(list.images.size() - 1);
  }
  uint32_t ImageTile(uint32_t image, bool inverted) {
    Paint p;
    p.kind = PaintKind::ImageTile;
    p.image = image;
    p.inverted = inverted;
    list.paints.push_back(p);
    return static_cast<uint32_t>(list.paints.size() - 1);
  }
  uint32_t Path(std::initializer_list<PathCommand> commands) {
    // The start index is read before the commands are appended, as a path is a start and a count
    // in one array shared by all paths. The type is written in full because this method hides its
    // name.
    pfrender::core::Path p{static_cast<uint32_t>(list.commands.size()), static_cast<uint32_t>(commands.size())};
    list.commands.insert(list.commands.end(), commands);
    list.paths.push_back(p);
    return static_cast<uint32_t>(list.paths.size() - 1);
  }
  // The Rect verb takes x, y, width and height, unlike the Rect of ClipOf and PlaceImage, which
  // takes left, top, right and bottom.
  uint32_t RectPath(double x, double y, double w, double h) {
    return Path({PathCommand{PathVerb::Rect, 0, {x, y, w, h}}});
  }
  // The clip is the union of the rectangles, moved by its own dx and dy, not by those of the op
  // that uses it.
  uint32_t ClipOf(std::initializer_list<Rect> rects, double dx = 0, double dy = 0) {
    Clip c{dx, dy, static_cast<uint32_t>(list.rects.size()), static_cast<uint32_t>(rects.size())};
    list.rects.insert(list.rects.end(), rects);
    list.clips.push_back(c);
    return static_cast<uint32_t>(list.clips.size() - 1);
  }
  // The reference points into list.ops, so it holds only until the next op is added; adding paints
  // or paths does not disturb it.
  Op &Add(OpKind kind) {
    Op op;
    op.kind = kind;
    list.ops.push_back(op);
    return list.ops.back();
  }
  void Page(uint32_t rgb) { Add(OpKind::PaintPage).paint = Solid(rgb); }
  Op &Fill(uint32_t path, uint32_t paint, double dx = 0, double dy = 0, uint32_t clip = 0) {
    Op &op = Add(OpKind::Fill);
    op.path = path, op.paint = paint, op.dx = dx, op.dy = dy, op.clip = clip;
    return op;
  }
  void Group(Blend blend) {
    pfrender::core::Group g;
    g.blend = blend;
    list.groups.push_back(g);
    Add(OpKind::GroupBegin).group = static_cast<uint32_t>(list.groups.size() - 1);
  }
  Op &PlaceImage(uint32_t image, Rect at) {
    Op &op = Add(OpKind::Image);
    op.image = image, op.rect = at;
    return op;
  }
  // Each piece is an offset and a length in bytes of `text`. This makes the run only: the caller
  // sets its place, size and style in list.runs and adds the Text op that draws it.
  uint32_t Run(const std::string &text, const std::vector<std::pair<uint32_t, uint32_t>> &pieces,
               const std::string &face, const std::string &generic) {
    TextRun run;
    run.text = list.AddString(text);
    run.face = list.AddString(face);
    run.generic = list.AddString(generic);
    run.firstPiece = static_cast<uint32_t>(list.pieces.size());
    run.pieceCount = static_cast<uint32_t>(pieces.size());
    for (auto [offset, length] : pieces) list.pieces.push_back({offset, length});
    list.runs.push_back(run);
    return static_cast<uint32_t>(list.runs.size() - 1);
  }
};

// Plays a whole list and returns the document. sink.text is read after Finish, since the writer
// keeps a buffer until then. The checks are EXPECTs because an ASSERT cannot stand in a function
// that returns a value.
std::string Write(const DisplayList &list, svg::WriterOptions options = {}) {
  StringSink sink;
  svg::Writer writer(&sink, std::move(options));
  std::string error;
  EXPECT_TRUE(writer.BeginPage(list, &error)) << error;
  writer.Play(list, 0, list.ops.size());
  EXPECT_TRUE(writer.Finish(&error)) << error;
  return sink.text;
}

// mkstemp wants its six X at the end of the name, so the suffix comes by renaming afterwards. The
// file exists, empty, when this returns, and the caller has to remove it.
std::string TempPath(const std::string &suffix) {
  char pattern[] = "/tmp/pictfilter-svg-XXXXXX";
  int fd = mkstemp(pattern);
  close(fd);
  std::string path = std::string(pattern) + suffix;
  std::rename(pattern, path.c_str());
  return path;
}

bool Have(const char *program) { return access(program, X_OK) == 0; }

const char *kRsvg = "/usr/bin/rsvg-convert";
const char *kPython = "/usr/bin/python3";

// What a program printed; *status its exit status.
std::string RunCommand(const std::string &command, int *status) {
  // Only standard output is collected, unless the command itself redirects its errors. The status
  // is the one pclose gives, in the form of wait(), so 0 stands for a normal exit with code 0.
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// The document read by Python's XML parser: the text of its <text>
// elements, one line each, or "error: ..." when it is not well formed.
std::string ParsedText(const std::string &document) {
  std::string path = TempPath(".svg");
  // The temporary stream closes at the end of the statement, so the file is complete before Python
  // opens it.
  std::ofstream(path, std::ios::binary) << document;
  std::string script = TempPath(".py");
  // A parse error is printed and the script still exits with 0, so the message comes back as the
  // result. itertext() joins the tspans of one element, which makes a text in several pieces one
  // line.
  std::ofstream(script) << "import sys, xml.etree.ElementTree as E\n"
                           "try:\n"
                           "    root = E.parse(sys.argv[1]).getroot()\n"
                           "except E.ParseError as e:\n"
                           "    print('error:', e); sys.exit(0)\n"
                           "for t in root.iter('{http://www.w3.org/2000/svg}text'):\n"
                           "    sys.stdout.buffer.write(''.join(t.itertext()).encode('utf-8') + b'\\n')\n";
  int status = 0;
  std::string out = RunCommand(std::string(kPython) + " " + script + " " + path, &status);
  std::remove(path.c_str());
  std::remove(script.c_str());
  return out;
}

struct Pixels {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The fraction is cut off, so this gives the pixel that contains the point, without its alpha. A
  // point beyond the right or bottom edge gives 0xDEADBEEF, which is near none of the colours
  // probed here.
  uint32_t At(double x, double y) const {
    uint32_t px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
    if (px >= width || py >= height) return 0xDEADBEEF;
    const uint8_t *p = &rgba[(static_cast<size_t>(py) * width + px) * 4];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

bool ReadPng(const std::string &path, Pixels *out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width, out->height = image.height;
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr);
}

// The document drawn by librsvg at `zoom` pixels per picture unit.
bool DrawnByLibrsvg(const std::string &document, uint32_t w, uint32_t h, int zoom, Pixels *out) {
  std::string in = TempPath(".svg"), png = TempPath(".png");
  std::ofstream(in, std::ios::binary) << document;
  int status = 0;
  RunCommand(std::string(kRsvg) + " -w " + std::to_string(w * zoom) + " -h " + std::to_string(h * zoom) + " -f png -o " +
          png + " " + in + " 2>&1",
      &status);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // TempPath left an empty file under the PNG's name, so if rsvg-convert wrote nothing the header
  // cannot be read and the result is false.
  bool ok = status == 0 && png_image_begin_read_from_file(&image, png.c_str());
  if (ok) {
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width, out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr);
  }
  std::remove(in.c_str());
  std::remove(png.c_str());
  return ok;
}

// Compares red, green and blue one at a time, each against the same tolerance; bits above 23 are
// ignored. With 6 allowed, 0x7F matches 0x80.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

struct Probe {
  double x, y; // picture units
  uint32_t rgb;
};

// `make` builds the list, and each probe names a point and the colour it must have once drawn.
// `images` is needed only where the list has a streamed image.
struct DrawCase {
  const char *name;
  int width, height;
  std::function<void(ListMaker &)> make;
  std::vector<Probe> probes;
  ImageSource images = {};
};

// Arc angles are in radians and y grows downward, so an angle growing from 0 to this turns
// clockwise, from the right to the bottom.
constexpr double kHalfPi = 1.57079632679489661923;

// Bands of a streamed image: rows 0..2 red, 3..4 green; the data ends
// after row 4.
bool RedThenGreen(const Embed &, ImageBands *bands, std::string *error) {
  if (!bands->Begin(4, 6, error)) return false;
  std::vector<uint32_t> first(4 * 3, 0xFFFF0000), second(4 * 3, 0xFF00FF00);
  for (int x = 0; x < 4; ++x) second[x] = 0xFFFF0000; // row 2 again, from the band before
  if (!bands->Band(0, 3, first.data(), 16, error)) return false;
  // Five rows are all that will come: the band after this gives rows 2 to 4, and row 5 of the six
  // announced stays empty.
  bands->Cut(5);
  return bands->Band(2, 3, second.data(), 16, error);
}

// A streamed image too large to be held: 1200 x 1000, a band of 100 rows
// at a time, its left half blue and right half yellow.
bool LargeHalves(const Embed &, ImageBands *bands, std::string *error) {
  const int w = 1200, h = 1000;
  if (!bands->Begin(w, h, error)) return false;
  // 100 new rows and one repeated row. All rows are alike, so one buffer does for every band.
  std::vector<uint32_t> band(static_cast<size_t>(w) * 101);
  for (size_t i = 0; i < band.size(); ++i) band[i] = (i % w) < w / 2 ? 0xFF0000FF : 0xFFFFFF00;
  for (int y = 0; y < h; y += 100) {
    // Each band after the first begins with the last row of the one before: at y = 100 it starts
    // at row 99 and has 200 - 99 = 101 rows.
    int from = y == 0 ? 0 : y - 1;
    int rows = std::min(h, y + 100) - from;
    if (!bands->Band(from, rows, band.data(), w * 4, error)) return false;
  }
  return true;
}

const DrawCase kDrawCases[] = {
    {"solid_fill_on_the_page", 40, 40,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       m.Fill(m.RectPath(10, 10, 20, 20), m.Solid(0xFF0000));
     },
     {{15, 15, 0xFF0000}, {5, 5, 0xFFFFFF}, {35, 35, 0xFFFFFF}}},
    {"op_moved_by_dx_dy", 40, 40,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       m.Fill(m.RectPath(0, 0, 10, 10), m.Solid(0x0000FF), 20, 5);
     },
     {{25, 10, 0x0000FF}, {5, 10, 0xFFFFFF}}},
    {"clip_union_moved_by_its_own_dx", 100, 20,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // The rectangles end up at 10 to 50 and 60 to 70, so x = 55 falls in the gap and stays
       // white, while 65 is black.
       uint32_t clip = m.ClipOf({{0, 0, 40, 20}, {50, 0, 60, 20}}, 10, 0);
       m.Fill(m.RectPath(0, 0, 100, 20), m.Solid(0), 0, 0, clip);
     },
     {{5, 10, 0xFFFFFF}, {25, 10, 0}, {55, 10, 0xFFFFFF}, {65, 10, 0}, {80, 10, 0xFFFFFF}}},
    {"stroke_of_a_wide_flat_pen", 60, 60,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // A frame of (10, 10, 50, 50) drawn with a 4 x 1 pen.
       Op &op = m.Add(OpKind::Stroke);
       // The path runs along the middle of the pen: x from 12 to 48, widened by half of 4 on each
       // side, gives 10 to 50, and y from 10.5 to 49.5, widened by half of 1, gives the same.
       op.path = m.RectPath(12, 10.5, 36, 39);
       op.paint = m.Solid(0);
       // SVG has a single stroke width, so the two pen sizes cannot simply be copied across. The
       // upright sides must come out 4 wide and the level ones 1 high, which is why x = 15.5 and y
       // = 11.7 are white.
       op.penWidth = 4, op.penHeight = 1;
     },
     {{12, 30, 0}, {15.5, 30, 0xFFFFFF}, {30, 10.5, 0}, {30, 11.7, 0xFFFFFF}, {48, 30, 0}, {30, 49.5, 0}}},
    {"pie_wedge_clockwise", 100, 100,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // The arguments are centre, radii, start and end. kArcFromCentre makes the arc a wedge,
       // here in the lower right quarter; (75, 75) lies in that quarter but about 35 from the
       // centre, beyond the radius of 30.
       m.Fill(m.Path({PathCommand{PathVerb::Arc, kArcFromCentre, {50, 50, 30, 30, 0, kHalfPi}},
                      PathCommand{PathVerb::Close, 0, {}}}),
              m.Solid(0x00FF00));
     },
     {{60, 60, 0x00FF00}, {60, 40, 0xFFFFFF}, {40, 60, 0xFFFFFF}, {75, 75, 0xFFFFFF}}},
    {"elliptical_wedge_the_other_way", 100, 100,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // kArcNegative runs the angle downward from 0 to -90 degrees, which is the upper right
       // quarter. (50, 25) is 25 above the centre, outside the vertical radius of 20.
       m.Fill(m.Path({PathCommand{PathVerb::Arc, kArcFromCentre | kArcNegative, {50, 50, 40, 20, 0, -kHalfPi}},
                      PathCommand{PathVerb::Close, 0, {}}}),
              m.Solid(0x00FF00));
     },
     {{70, 42, 0x00FF00}, {70, 58, 0xFFFFFF}, {30, 42, 0xFFFFFF}, {50, 25, 0xFFFFFF}}},
    {"ellipse_whose_end_comes_before_its_start", 100, 60,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // From 1 radian round to 0.5: all but a sliver.
       m.Fill(m.Path({PathCommand{PathVerb::Arc, 0, {50, 30, 40, 20, 1, 0.5}}}), m.Solid(0xFF00FF));
     },
     {{50, 30, 0xFF00FF}, {15, 30, 0xFF00FF}, {50, 12, 0xFF00FF}, {12, 12, 0xFFFFFF}}},
    {"tile_on_the_ops_own_grid", 64, 16,
     [](ListMaker &m) {
       m.Page(0xFFFF00);
       uint32_t tile = m.Tile({0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, 0xFF000000, 0);
       // The tile's grid moves with the op: dx = 2 puts the black columns at 2 to 6 and 10 to 14.
       // On the page's grid they would be at 0 to 4 and 8 to 12, and the probe at 5.5 would be
       // yellow.
       m.Fill(m.RectPath(0, 0, 64, 16), tile, 2, 0);
     },
     {{1.5, 4, 0xFFFF00}, {2.5, 4, 0}, {5.5, 4, 0}, {6.5, 4, 0xFFFF00}, {10.5, 12, 0}, {14.5, 12, 0xFFFF00}}},
    {"tile_with_both_colours", 16, 16,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       uint32_t tile = m.Tile({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0xFFFF0000, 0xFF0000FF);
       m.Fill(m.RectPath(0, 0, 16, 16), tile);
     },
     {{3, 2, 0xFF0000}, {3, 6, 0x0000FF}, {12, 10, 0xFF0000}, {12, 14, 0x0000FF}}},
    {"inverted_image_tile", 8, 4,
     [](ListMaker &m) {
       m.Page(0x808080);
       uint32_t image = m.Pixels(2, 1, {0xFF000000, 0xFFFFFFFF});
       m.Fill(m.RectPath(0, 0, 8, 4), m.ImageTile(image, true));
     },
     {{0.5, 1, 0xFFFFFF}, {1.5, 1, 0}, {2.5, 3, 0xFFFFFF}, {7.5, 2, 0}}},
    {"difference_group", 100, 20,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       m.Fill(m.RectPath(0, 0, 50, 20), m.Solid(0));
       m.Group(Blend::Difference);
       // White differenced with the page turns it over: black at 35 becomes white and white at 60
       // becomes black. Outside the group's 25 to 75 nothing changes.
       m.Fill(m.RectPath(25, 0, 50, 20), m.Solid(0xFFFFFF));
       m.Add(OpKind::GroupEnd);
     },
     {{10, 10, 0}, {35, 10, 0xFFFFFF}, {60, 10, 0}, {90, 10, 0xFFFFFF}}},
    {"multiply_and_lighten_groups", 100, 20,
     [](ListMaker &m) {
       m.Page(0x336699);
       // Multiplying by FF keeps a channel and by 00 clears it, so 336699 under FFFF00 becomes
       // 336600.
       m.Group(Blend::Multiply);
       m.Fill(m.RectPath(0, 0, 50, 20), m.Solid(0xFFFF00));
       m.Add(OpKind::GroupEnd);
       // Lighten keeps the greater value of each channel: 336699 and 993366 give 996699.
       m.Group(Blend::Lighten);
       m.Fill(m.RectPath(50, 0, 50, 20), m.Solid(0x993366));
       m.Add(OpKind::GroupEnd);
     },
     {{25, 10, 0x336600}, {75, 10, 0x996699}}},
    {"image_each_pixel_one_block", 40, 40,
     [](ListMaker &m) {
       m.Page(0x808080);
       uint32_t image = m.Pixels(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
       m.PlaceImage(image, {10, 10, 30, 30});
     },
     {{15, 15, 0xFF0000}, {25, 15, 0x00FF00}, {15, 25, 0x0000FF}, {25, 25, 0xFFFFFF}, {5, 5, 0x808080}}},
    {"half_transparent_image_pixel", 10, 10,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       // Premultiplied: alpha 80 with a red of 80 is full red at half strength. Over white, red
       // comes to 80 + 7F = FF and the other two to 7F.
       m.PlaceImage(m.Pixels(1, 1, {0x80800000}), {0, 0, 10, 10});
     },
     {{5, 5, 0xFF7F7F}}},
    {"streamed_image_cut_short", 40, 60,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       Image image;
       // A streamed image has no pixels in the list. They come from the case's image source while
       // the op is played, so the list holds only its size and an Embed to hand to that source.
       image.kind = ImageKind::Streamed;
       image.width = 4, image.height = 6, image.heldRows = 6;
       m.list.images.push_back(image);
       m.list.embeds.push_back(Embed{});
       // Each image row is 10 units high: red to y = 30, green to 50, and below that the page, as
       // the sixth row does not come.
       m.PlaceImage(0, {0, 0, 40, 60});
     },
     {{20, 5, 0xFF0000}, {20, 25, 0xFF0000}, {20, 35, 0x00FF00}, {20, 45, 0x00FF00}, {20, 55, 0xFFFFFF}},
     RedThenGreen},
    {"streamed_image_too_large_to_hold", 120, 100,
     [](ListMaker &m) {
       m.Page(0xFFFFFF);
       Image image;
       image.kind = ImageKind::Streamed;
       image.width = 1200, image.height = 1000, image.heldRows = 1000;
       m.list.images.push_back(image);
       m.list.embeds.push_back(Embed{});
       m.PlaceImage(0, {0, 0, 120, 100});
     },
     {{30, 5, 0x0000FF}, {30, 95, 0x0000FF}, {90, 50, 0xFFFF00}, {90, 99.5, 0xFFFF00}},
     LargeHalves},
};

class SvgDrawing : public testing::TestWithParam<DrawCase> {};

TEST_P(SvgDrawing, LibrsvgDrawsWhatTheListSays) {
  const DrawCase &c = GetParam();
  if (!Have(kRsvg)) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  ListMaker m(c.width, c.height);
  c.make(m);
  svg::WriterOptions options;
  options.images = c.images;
  std::string document = Write(m.list, options);
  // Four pixels to a unit let the probes stand at fractions: x = 15.5 is pixel 62.
  const int zoom = 4;
  Pixels drawn;
  ASSERT_TRUE(DrawnByLibrsvg(document, c.width, c.height, zoom, &drawn)) << document;
  for (const Probe &p : c.probes) {
    uint32_t got = drawn.At(p.x * zoom, p.y * zoom);
    EXPECT_TRUE(Near(got, p.rgb, 6)) << "at (" << p.x << ", " << p.y << "): " << std::hex << got << " against "
                                     << p.rgb << "\n"
                                     << document.substr(0, 3000);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SvgDrawing, testing::ValuesIn(kDrawCases),
                         [](const testing::TestParamInfo<DrawCase> &info) { return std::string(info.param.name); });

TEST(SvgWriter, AStreamedImageSaysHowMuchOfItCame) {
  ListMaker m(40, 60);
  Image image;
  image.kind = ImageKind::Streamed;
  image.width = 4, image.height = 6;
  m.list.images.push_back(image);
  m.list.embeds.push_back(Embed{});
  m.PlaceImage(0, {0, 0, 40, 60});
  StringSink sink;
  svg::WriterOptions options;
  options.images = RedThenGreen;
  svg::Writer writer(&sink, options);
  std::string error;
  ASSERT_TRUE(writer.BeginPage(m.list, &error));
  svg::ImageResult result;
  writer.Play(m.list, 0, m.list.ops.size(), &result);
  EXPECT_TRUE(result.played && result.decoded && result.begun);
  EXPECT_EQ(result.height, 6);
  EXPECT_EQ(result.heldRows, 5);

  // A decoder that fails before the size leaves no image behind.
  svg::WriterOptions failing;
  failing.images = [](const Embed &, ImageBands *, std::string *e) {
    *e = "no such object";
    return false;
  };
  StringSink other;
  svg::Writer second(&other, failing);
  ASSERT_TRUE(second.BeginPage(m.list, &error));
  // The same `result` goes in again with its flags still set from the first run, so Play has to
  // write them anew.
  second.Play(m.list, 0, m.list.ops.size(), &result);
  ASSERT_TRUE(second.Finish(&error));
  EXPECT_TRUE(result.played);
  EXPECT_FALSE(result.decoded || result.begun);
  EXPECT_EQ(result.error, "no such object");
  EXPECT_EQ(other.text.find("<image"), std::string::npos) << other.text;
}

// Advances of a made-up face: 6 units a byte at size 12, scaled by size.
double SixPerByte(const DisplayList &, const TextRun &run, const std::string &text) {
  // At size 12 "Berliner " with its 9 bytes is 54 wide and "Berliner See" with 12 is 72; the
  // places expected in the next test follow from these.
  return 6.0 * text.size() * run.size / 12;
}

TEST(SvgWriter, TextIsTextAtThePagesPlaces) {
  struct Case {
    const char *name;
    uint8_t style;
    double maxWidth, spaceExtra;
    bool measured;
    std::vector<std::string> fragments;
  };
  // The text starts at x = 10. "See" follows at 10 + 54 = 64, or at 66 when the one space is 2
  // wider. A maxWidth of 36 against a width of 72 gives the scale 0.5, and the shift of 5 keeps
  // the start in place: 10 * 0.5 + 5 = 10. A maxWidth of 100 changes nothing. With no measure the
  // writer cannot tell where a later piece starts, so it writes one run and leaves spacing and
  // underline to the viewer.
  const Case cases[] = {
      {"pieces placed", 0, 0, 2, true,
       {"font-family=\"Helvetica, sans-serif\" font-size=\"12\"",
        "><tspan x=\"10\" y=\"20\">Berliner </tspan><tspan x=\"66\" y=\"20\">See</tspan></text>"}},
      {"bold italic underlined", kTextBold | kTextItalic | kTextUnderline, 0, 0, true,
       {"font-weight=\"bold\" font-style=\"italic\"", "<tspan x=\"64\" y=\"20\">See</tspan>",
        "<rect x=\"10\" y=\"21.2\" width=\"72\" height=\"1\" fill=\"#123456\"/>"}},
      {"condensed to the next run", 0, 36, 0, true, {"transform=\"matrix(0.5 0 0 1 5 0)\""}},
      {"not condensed when it fits", 0, 100, 0, true, {"<tspan x=\"64\""}},
      {"outline", kTextOutline, 0, 0, true, {"fill=\"none\" stroke=\"#123456\" stroke-width=\"0.5\""}},
      {"shadow", kTextShadow, 0, 0, true,
       {"<feOffset in=\"SourceGraphic\" dx=\"1\" dy=\"1\"", "filter=\"url(#f1)\""}},
      {"unmeasured", kTextUnderline, 0, 3, false,
       {"text-decoration=\"underline\" x=\"10\" y=\"20\" word-spacing=\"3\">Berliner See</text>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ListMaker m(200, 40);
    uint32_t run = m.Run("Berliner See", {{0, 9}, {9, 3}}, "Helvetica", "sans-serif");
    TextRun &r = m.list.runs[run];
    r.x = 10, r.baseline = 20, r.size = 12, r.color = 0x123456, r.style = c.style;
    r.maxWidth = c.maxWidth, r.spaceExtra = c.spaceExtra;
    m.Add(OpKind::Text).text = run;
    svg::WriterOptions options;
    if (c.measured) options.measure = SixPerByte;
    std::string document = Write(m.list, options);
    for (const std::string &f : c.fragments) EXPECT_NE(document.find(f), std::string::npos) << f << "\n" << document;
    EXPECT_EQ(document.find("<path"), std::string::npos) << "no glyph outlines";
    if (Have(kPython)) {
      EXPECT_EQ(ParsedText(document), "Berliner See\n");
    }
  }
}

TEST(SvgWriter, FamiliesAreQuotedAndSymbolFallsBackToSerif) {
  // A family name with spaces is quoted. "symbol" is not one of CSS's generic families, so serif
  // stands in for it, and an empty face leaves the generic alone.
  ListMaker m(100, 40);
  uint32_t a = m.Run("x", {{0, 1}}, "Times New Roman", "serif");
  uint32_t b = m.Run("y", {{0, 1}}, "Symbol", "symbol");
  uint32_t c = m.Run("z", {{0, 1}}, "", "monospace");
  for (uint32_t run : {a, b, c}) m.Add(OpKind::Text).text = run;
  std::string document = Write(m.list);
  EXPECT_NE(document.find("font-family=\"'Times New Roman', serif\""), std::string::npos) << document;
  EXPECT_NE(document.find("font-family=\"Symbol, serif\""), std::string::npos) << document;
  EXPECT_NE(document.find("font-family=\"monospace\""), std::string::npos) << document;
}

TEST(SvgWriter, EscapesTextAndReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string in, out;
  };
  // Each byte of a broken sequence becomes one U+FFFD, so the two overlong bytes and the three of
  // the surrogate give five. Characters that XML 1.0 forbids are dropped, NUL, U+FFFE and U+FFFF
  // among them, while the tab stays. The length 7 is given because that string holds a NUL, and
  // "\xFF" is a literal of its own because the `a` after it would be read as another hex digit.
  const Case cases[] = {
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d'"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"\xFF" "a\xC3", "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
      {"\xC0\xAF\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong, surrogate
      {std::string("a\0b\x01\x1F\tc", 7), "ab\tc"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF!", "!"}, // U+FFFE, U+FFFF
      {"]]>", "]]&gt;"},
  };
  for (const Case &c : cases) {
    std::string out;
    svg::AppendEscaped(&out, c.in.data(), c.in.size());
    EXPECT_EQ(out, c.out);
  }
}

// Random lists, text of random bytes among them: every document parses.
TEST(SvgWriter, EveryDocumentIsWellFormedXml) {
  if (!Have(kPython)) GTEST_SKIP() << "no /usr/bin/python3 to parse the documents with";
  std::mt19937 random(20270102);
  for (int round = 0; round < 12; ++round) {
    ListMaker m(300, 200);
    m.Page(0xFFFFFF);
    std::string expectedText;
    for (int i = 0; i < 60; ++i) {
      switch (random() % 6) {
      case 0: m.Fill(m.RectPath(random() % 300, random() % 200, 30, 20), m.Solid(random() & 0xFFFFFF)); break;
      case 1: {
        std::string text;
        for (int k = 1 + random() % 12; k > 0; --k) text += static_cast<char>(random() % 256);
        // The face holds all five characters that XML gives a meaning, since it ends up inside an
        // attribute.
        uint32_t run = m.Run(text, {{0, static_cast<uint32_t>(text.size())}}, "Face <&\"'>", "sans-serif");
        m.list.runs[run].style = static_cast<uint8_t>(random() % 32);
        m.Add(OpKind::Text).text = run;
        break;
      }
      case 2: m.Group(static_cast<Blend>(random() % 4)); break;
      // Groups begin and end at random, so there can be ends without a beginning and groups never
      // closed; the elements must still be balanced.
      case 3: m.Add(OpKind::GroupEnd); break;
      case 4: {
        uint32_t tile = m.Tile({0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, 0xFF000000 | random(), 0);
        m.Fill(m.RectPath(0, 0, 50, 50), tile, random() % 20, random() % 20,
               m.ClipOf({{0, 0, double(random() % 100), 40}}));
        break;
      }
      default: {
        Op &op = m.Add(OpKind::Stroke);
        op.path = m.Path({PathCommand{PathVerb::MoveTo, 0, {1, 2}}, PathCommand{PathVerb::LineTo, 0, {90, 80}},
                          PathCommand{PathVerb::Arc, 0, {50, 50, 10, 20, 0, 3}}});
        op.paint = m.Solid(0);
        op.penWidth = 1 + random() % 4, op.penHeight = 1 + random() % 4;
        op.clip = m.ClipOf({{0, 0, 200, 200}});
      }
      }
    }
    std::string document = Write(m.list, {});
    std::string parsed = ParsedText(document);
    EXPECT_EQ(parsed.rfind("error:", 0), std::string::npos) << parsed << "\n" << document;
  }
}

// A list of many ops, as the core would record it.
void Record(ListMaker &m, int index) {
  // Five objects in turn by index: a solid fill, a clipped tile, a text, an image tile and a
  // difference group. The same index gives the same object each time, which is what lets two lists
  // be compared byte by byte.
  switch (index % 5) {
  case 0: m.Fill(m.RectPath(index % 90, index % 70, 10, 10), m.Solid(0xFF0000)); break;
  case 1:
    m.Fill(m.RectPath(0, 0, 20, 20), m.Tile({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, 0xFF000000, 0),
           index % 3, 0, m.ClipOf({{0, 0, 50, 50}}));
    break;
  case 2: {
    uint32_t run = m.Run("word " + std::to_string(index), {{0, 5}, {5, 1}}, "Courier", "monospace");
    m.Add(OpKind::Text).text = run;
    break;
  }
  case 3: {
    static auto pixels = std::make_shared<const std::vector<uint32_t>>(4, 0xFF00FF00);
    Image image;
    image.width = 2, image.height = 2, image.pixels = pixels;
    m.list.images.push_back(image);
    m.Fill(m.RectPath(0, 0, 30, 30), m.ImageTile(static_cast<uint32_t>(m.list.images.size() - 1), false));
    break;
  }
  default:
    m.Group(Blend::Difference);
    m.Fill(m.RectPath(5, 5, 10, 10), m.Solid(0xFFFFFF));
    m.Add(OpKind::GroupEnd);
  }
}

TEST(SvgWriter, PlayedAsRecordedAndDroppedItWritesTheSameBytesAsAtOnce) {
  const int kObjects = 4000;
  ListMaker whole(100, 100);
  for (int i = 0; i < kObjects; ++i) Record(whole, i);
  std::string atOnce = Write(whole.list);
  EXPECT_EQ(Write(whole.list), atOnce) << "the same list, the same bytes";

  // Each object recorded, played and dropped, as a straight read does.
  ListMaker piecewise(100, 100);
  StringSink sink;
  svg::Writer writer(&sink, {});
  std::string error;
  ASSERT_TRUE(writer.BeginPage(piecewise.list, &error));
  ListPosition base = piecewise.list.Position();
  size_t mostHeld = 0;
  for (int i = 0; i < kObjects; ++i) {
    size_t from = piecewise.list.ops.size();
    Record(piecewise, i);
    writer.Play(piecewise.list, from, piecewise.list.ops.size());
    // After this the next object gets the same indices as the one just dropped, with other
    // contents. The writer therefore cannot go by an index from an earlier Play to know a paint,
    // clip or image.
    piecewise.list.Truncate(base);
    mostHeld = std::max(mostHeld, writer.bytesHeld());
  }
  EXPECT_GT(sink.text.size(), atOnce.size() / 2) << "written as it is played";
  ASSERT_TRUE(writer.Finish(&error));
  EXPECT_EQ(sink.text, atOnce);
  EXPECT_LT(mostHeld, 80u * 1024) << "the writer holds a buffer, not the document";
}

TEST(SvgWriter, AFailedWriteIsToldAtTheEnd) {
  ListMaker m(100, 100);
  for (int i = 0; i < 5000; ++i) Record(m, i);
  StringSink sink;
  // The 5000 objects make a document longer than this, so the sink starts to refuse partway
  // through.
  sink.failAfter = 100000;
  svg::Writer writer(&sink, {});
  std::string error;
  ASSERT_TRUE(writer.BeginPage(m.list, &error));
  writer.Play(m.list, 0, m.list.ops.size());
  EXPECT_TRUE(writer.writeFailed());
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_EQ(error, "the write failed");

  // A width of 0 is refused at BeginPage, and Finish then fails too, so a caller that checks only
  // the end still learns of it.
  ListMaker empty(0, 10);
  StringSink other;
  svg::Writer none(&other, {});
  EXPECT_FALSE(none.BeginPage(empty.list, &error));
  EXPECT_EQ(error, "the page has no size");
  EXPECT_FALSE(none.Finish(&error));
}

TEST(SvgWriter, ThePageIsTheFrameInPointsStretchedToWholePoints) {
  ListMaker m(200, 101);
  svg::WriterOptions options;
  // 200 and 101 units at half a point each are 100 and 50.5 points; the height goes up to 51. The
  // viewBox keeps the picture's own units, and with no aspect ratio kept the drawing fills the
  // extra half point.
  options.scale = 0.5;
  std::string document = Write(m.list, options);
  EXPECT_NE(document.find("width=\"100pt\" height=\"51pt\" viewBox=\"0 0 200 101\" preserveAspectRatio=\"none\""),
            std::string::npos)
      << document;
}

#ifdef PF_PICTCONV_PATH

// --- whole pictures through pictconv ---

const std::string kPictconv = PF_PICTCONV_PATH;

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Many vector opcodes of every kind, text among them: the SVG page is
// written as they come, so its peak is the process's own and a little
// more, whatever the number of opcodes (cairo's SVG surface held them
// all: 565 MB for a million).
TEST(SvgPage, ManyVectorOpcodesTakeLittleMemory) {
  SmallSanitizerQuarantine quarantine;
  char folder[] = "/tmp/pictfilter-svgpage-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  // A one-unit picture gives the peak of the process itself, to which the large one is compared.
  PictBuilder tiny = PictBuilder::Picture(2, 0, 0, 1, 1);
  WriteBytes(dir + "/tiny.pict", tiny.End().bytes);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  int texts = 0;
  for (int i = 0; i < 60000; ++i) {
    // Both stay below 900, and the shapes reach at most 70 further, so they lie inside the 1000 x
    // 1000 frame.
    int t = (i * 13) % 900, l = (i * 7) % 900;
    b.Op(0x001A).Word((i * 37) & 0xFFFF).Word((i * 91) & 0xFFFF).Word((i * 13) & 0xFFFF); // RGBFgCol
    switch (i % 6) {
    case 0: b.Op(0x0031).Rect(t, l, t + 50, l + 60); break;                       // paintRect
    case 1: b.Op(0x0051).Rect(t, l, t + 40, l + 70); break;                       // paintOval
    case 2: b.Op(0x0061).Rect(t, l, t + 60, l + 60).Word(i % 360).Word(90); break; // paintArc
    // The four words after 0x0020 are the two ends of the line, not a rectangle. In this case i %
    // 3 is 0, so the pen is 1 x 1.
    case 3: b.Op(0x0007).Word(1 + i % 3).Word(1 + i % 3).Op(0x0020).Rect(t, l, t + 70, l + 25); break; // line
    case 4:
      // The 22 is the polygon's size in bytes: 2 for the size itself, 8 for the bounding box and 3
      // points of 4.
      b.Op(0x0071).Word(22).Rect(t, l, t + 50, l + 50).Word(t).Word(l).Word(t + 50).Word(l + 25).Word(t + 10).Word(
          l + 50); // paintPoly
      break;
    default:
      // Here i % 12 is 5 or 11, so the text sizes are 14 and 20. The 12 is the length of the
      // string in bytes.
      b.Op(0x000D).Word(9 + i % 12).Op(0x0028).Word(t + 20).Word(l).Byte(12).Bytes(
          {'B', 'e', 'r', 'l', 'i', 'n', 'e', 'r', ' ', 'S', 'e', 'e'}); // txSize, longText
      ++texts;
    }
  }
  WriteBytes(dir + "/many.pict", b.End().bytes);
  ChildEnd base = RunChild({kPictconv, "render", dir + "/tiny.pict", "--format", "svg", "-o", dir + "/tiny.svg"});
  ASSERT_EQ(base.exitCode, 0) << base.err;
  ChildEnd many = RunChild({kPictconv, "render", dir + "/many.pict", "--format", "svg", "-o", dir + "/many.svg"});
  ASSERT_EQ(many.exitCode, 0) << many.err;
  EXPECT_LE(many.peakRssKb, base.peakRssKb + 24 * 1024)
      << "peak " << many.peakRssKb / 1024 << " MB; the process alone " << base.peakRssKb / 1024 << " MB";
  std::string document = ReadText(dir + "/many.svg");
  size_t found = 0;
  // Counts one opening tag for each longText, 10000 in all, so no text was lost or split in two.
  for (size_t at = document.find("<text"); at != std::string::npos; at = document.find("<text", at + 1)) ++found;
  EXPECT_EQ(found, static_cast<size_t>(texts));
  if (Have(kPython)) {
    std::string parsed = ParsedText(document);
    EXPECT_EQ(parsed.rfind("error:", 0), std::string::npos) << parsed.substr(0, 200);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The map of the corpus: its place names are text (a viewer finds "Berliner
// See"), and librsvg draws the SVG within 48 levels of our PNG on at least
// 95 % of its pixels.
TEST(SvgPage, TheMapsNamesAreTextAndLibrsvgDrawsWhatThePngShows) {
  std::string carte = CorpusDir() + "/carte.pict";
  if (CorpusDir().empty() || access(carte.c_str(), R_OK) != 0) GTEST_SKIP() << CorpusAbsent();
  char folder[] = "/tmp/pictfilter-svgpage-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  ChildEnd svg = RunChild({kPictconv, "render", carte, "--format", "svg", "-o", dir + "/carte.svg"});
  ASSERT_EQ(svg.exitCode, 0) << svg.err;
  ChildEnd png = RunChild({kPictconv, "render", carte, "-o", dir + "/carte.png"});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  std::string document = ReadText(dir + "/carte.svg");
  EXPECT_EQ(document.find("<image"), std::string::npos) << "a map of vectors and text";
  if (Have(kPython)) {
    std::string texts = ParsedText(document);
    EXPECT_NE(texts.find("Berliner See\n"), std::string::npos) << texts;
  }
  if (Have(kRsvg)) {
    Pixels ours, drawn;
    ASSERT_TRUE(ReadPng(dir + "/carte.png", &ours));
    ASSERT_TRUE(DrawnByLibrsvg(document, ours.width, ours.height, 1, &drawn));
    ASSERT_EQ(drawn.width, ours.width);
    ASSERT_EQ(drawn.height, ours.height);
    size_t near = 0, total = static_cast<size_t>(ours.width) * ours.height;
    for (size_t i = 0; i < total; ++i) {
      // All three colour channels have to be within 48; one that is not makes the pixel count as
      // different. Alpha is not compared.
      bool close = true;
      for (int c = 0; c < 3; ++c)
        close = close && std::abs(int{ours.rgba[4 * i + c]} - int{drawn.rgba[4 * i + c]}) <= 48;
      near += close;
    }
    EXPECT_GE(static_cast<double>(near) / total, 0.95) << near << " of " << total << " pixels";
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Every picture of the corpus makes a well-formed SVG document.
TEST(SvgPage, EveryCorpusPictureMakesWellFormedXml) {
  if (CorpusDir().empty() || access(CorpusDir().c_str(), R_OK) != 0) GTEST_SKIP() << CorpusAbsent();
  if (!Have(kPython)) GTEST_SKIP() << "no /usr/bin/python3 to parse the documents with";
  char folder[] = "/tmp/pictfilter-svgpage-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  // Each picture on its own, so that one the filter refuses leaves the others.
  int status = 0;
  int written = 0;
  for (const auto &entry : std::filesystem::directory_iterator(CorpusDir())) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    // `written` goes up only for a picture that was converted, so the output of a refused one, if
    // any, is overwritten by the next.
    ChildEnd end = RunChild({kPictconv, "render", CorpusDir() + "/" + name, "--format", "svg", "-o",
                             dir + "/" + std::to_string(written) + ".svg"});
    // Code 3 counts as converted too, and its SVG has to parse like the others.
    if (end.exitCode == 0 || end.exitCode == 3) ++written;
  }
  // Keeps the test from passing when nearly every picture is refused and the parser has nothing to
  // find fault with.
  EXPECT_GT(written, 10);
  std::string script = dir + "/parse.py";
  std::ofstream(script) << "import glob, sys, xml.etree.ElementTree as E\n"
                           "for path in sorted(glob.glob(sys.argv[1] + '/*.svg')):\n"
                           "    try:\n"
                           "        E.parse(path)\n"
                           "    except E.ParseError as e:\n"
                           "        print(path, e)\n";
  std::string bad = RunCommand(std::string(kPython) + " " + script + " " + dir, &status);
  EXPECT_EQ(bad, "");
  std::system(("rm -rf '" + dir + "'").c_str());
}

#endif

} // namespace
