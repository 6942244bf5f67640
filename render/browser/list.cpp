// The browser module's display list: a picture read through the filter
// into the paint core, whose list is copied out flat (list_layout.h) for
// the canvas player of web/src/player.mjs, and the images it streams
// decoded on request.
//
//   pw_list_open(bytes, size, extensions)  reads a picture; 0, or 1 with
//                                          pw_list_message saying why
//   pw_list_table(t), pw_list_count(t)     table t and its entry count
//   pw_list_warning_count(), pw_list_warning(i), pw_list_partial()
//   pw_list_image(i)                       decodes streamed image i
//
// The decoder the core uses while it records (pixel patterns, and the
// probe that learns each placed image's size and whole rows) keeps the
// last image it decoded, so that playing it does not decode it again. The
// still-image QuickTime codecs (JPEG, PNG, GIF) are the browser's own: the
// module only reads their size, and the player decodes their data.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/paint_core.h"
#include "picture_info.h"
#include "svg/svg_player.h"
#include "browser/list_layout.h"
#include "outcome.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pictfilter/kelvutil.h"

namespace {

using namespace pfrender::core;

static_assert(PW_CMD_FIELDS == PW_CMD_A + 6, "a command holds six numbers");

// What the module may hold for one picture: its list and one decoded image.
constexpr uint64_t kBudgetBytes = uint64_t{1} << 30;

bool BrowserCodec(const pfhost::QuickTimeImageInfo &info) {
  std::string codec(info.codec, 4);
  return codec == "jpeg" || codec == "png " || codec == "gif " || codec == "gif";
}

struct Decoded {
  uint32_t start = 0, length = 0;
  bool valid = false;
  pfhost::DecodedBitmap image;
  int32_t wholeRows = 0;
};

struct ListState {
  std::shared_ptr<pfhost::FilterApi> api;
  std::unique_ptr<pfhost::MemoryFile> file;
  std::string message, partial;
  std::vector<std::string> warnings;
  std::vector<double> doubles[PW_TABLES];
  std::vector<uint32_t> words[PW_TABLES];
  std::string chars;
  Decoded decoded;
  // pw_list_image's answer: the image's size, whole rows, and for a
  // browser codec its four characters, data offset and size.
  int32_t answer[8] = {};
};

ListState &State() {
  static ListState state;
  return state;
}

// Decodes the embedded object at [start, start + length) into the kept
// image, unless it is the one kept already.
bool DecodeKept(ListState &s, const pfhost::EmbeddedObject &o, std::string *error) {
  Decoded &d = s.decoded;
  if (d.valid && d.start == o.start && d.length == o.length) return true;
  d = Decoded{};
  bool ok = o.IsQuickTime() ? pfhost::DecodeQuickTimeImage(s.file->file(), o.start, o.length, &d.image, error)
                            : pfhost::DecodeEmbeddedBitmap(s.api, s.file->file(), o.start, o.length, &d.image, error);
  if (!ok) return false;
  if (d.image.width <= 0 || d.image.height <= 0 ||
      d.image.rgba.size() != static_cast<size_t>(d.image.width) * static_cast<size_t>(d.image.height) * 4) {
    *error = "the bitmap has no pixels";
    return false;
  }
  d.wholeRows = d.image.height;
  if (!o.IsQuickTime()) {
    // The row the data ended in is not the picture's: it is left clear, as
    // the rows that never came are.
    d.wholeRows = static_cast<int32_t>(std::min<size_t>(d.image.rows.size(), d.image.height));
    if (d.image.dataEnded && d.wholeRows > 0) {
      d.wholeRows--;
      size_t rowBytes = static_cast<size_t>(d.image.width) * 4;
      std::memset(d.image.rgba.data() + static_cast<size_t>(d.wholeRows) * rowBytes, 0, rowBytes);
    }
  }
  d.start = o.start, d.length = o.length, d.valid = true;
  return true;
}

// The core's decoder: the kept image handed over in bands of premultiplied
// pixels; of a browser codec only its size when the browser decodes it
// (`browserDecodes`), else nothing.
bool DecodeBands(ListState &s, const pfhost::EmbeddedObject &o, ImageBands *bands, std::string *error,
                 bool browserDecodes = true) {
  if (o.IsQuickTime()) {
    pfhost::QuickTimeImageInfo info;
    if (!pfhost::ReadQuickTimeDescription(s.file->file(), o.start, o.length, &info, error)) return false;
    if (std::string(info.codec, 4) == "tiff") {
      *error = "QuickTime image 'tiff': browsers decode no TIFF images, so the picture's own stand-in shows";
      return false;
    }
    if (BrowserCodec(info)) {
      if (browserDecodes) return bands->Begin(info.width, info.height, error);
      *error = "QuickTime image '" + std::string(info.codec) + "': the module does not decode it for SVG, so the picture's own stand-in shows";
      return false;
    }
  }
  if (!DecodeKept(s, o, error)) return false;
  const pfhost::DecodedBitmap &image = s.decoded.image;
  if (!bands->Begin(image.width, image.height, error)) return false;
  size_t width = static_cast<size_t>(image.width);
  int32_t held = s.decoded.wholeRows, rows = 64;
  std::vector<uint32_t> band(static_cast<size_t>(rows + 1) * width);
  for (int32_t y = 0; y < held; y += rows) {
    // Each band after the first begins with the last row of the one before.
    int32_t from = y > 0 ? y - 1 : 0, n = std::min(rows, held - y) + (y - from);
    if (y + rows >= held && held < image.height) bands->Cut(held);
    const uint8_t *p = image.rgba.data() + static_cast<size_t>(from) * width * 4;
    for (size_t i = 0; i < static_cast<size_t>(n) * width; ++i, p += 4) {
      uint32_t a = p[3];
      band[i] = a == 255 ? 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]
                         : a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
    if (!bands->Band(from, n, band.data(), width * 4, error)) return false;
  }
  if (held == 0) bands->Cut(0);
  return true;
}

void Append(ListState &s, const DisplayList &list, size_t from, size_t to);

// Keeps what the core has played, in the flat copy: the list is played in
// the browser. The core is marked once the page begins, as a paging read
// is, so that it learns what each placed image holds itself and has the
// rest played at the end, in one piece.
class Recorder : public Player {
public:
  explicit Recorder(ListState *s) : s_(s) {}
  bool BeginPage(const DisplayList &) override { return true; }
  void Play(const DisplayList &list, size_t from, size_t to, ImageOutcome *outcome) override {
    if (outcome) outcome->decoded = true;
    Append(*s_, list, from, to);
  }
  bool Reserve(uint64_t bytes, const std::string &what, std::string *error) override {
    if (bytes <= kBudgetBytes) return true;
    *error = "the picture needs more memory than the viewer allows (" + what + ")";
    return false;
  }
  bool stopped() const override { return !stop.empty(); }
  void Stop(const std::string &message) override {
    if (stop.empty()) stop = message;
  }
  std::string stop;

private:
  ListState *s_;
};

bool DoubleTable(int t) {
  return t == PW_TABLE_OPS || t == PW_TABLE_COMMANDS || t == PW_TABLE_CLIPS || t == PW_TABLE_RECTS ||
         t == PW_TABLE_RUNS || t == PW_TABLE_GROUPS || t == PW_TABLE_PAGE;
}

// Appends ops from .. to - 1 of `list` but its Page op (the player makes
// its page from the list's frame), and the tables they refer to, to the
// flat copy; every index is moved by what the copy held before.
void Append(ListState &s, const DisplayList &list, size_t from, size_t to) {
  auto count = [&s](int t, int fields) {
    return static_cast<uint32_t>((DoubleTable(t) ? s.doubles[t].size() : s.words[t].size()) / fields);
  };
  const uint32_t paints = count(PW_TABLE_PAINTS, PW_PAINT_FIELDS), commands = count(PW_TABLE_COMMANDS, PW_CMD_FIELDS);
  const uint32_t paths = count(PW_TABLE_PATHS, PW_PATH_FIELDS), rects = count(PW_TABLE_RECTS, PW_RECT_FIELDS);
  const uint32_t runs = count(PW_TABLE_RUNS, PW_RUN_FIELDS), pieces = count(PW_TABLE_PIECES, PW_PIECE_FIELDS);
  const uint32_t images = count(PW_TABLE_IMAGES, PW_IMAGE_FIELDS), embeds = count(PW_TABLE_EMBEDS, PW_EMBED_FIELDS);
  const uint32_t groups = count(PW_TABLE_GROUPS, PW_GROUP_FIELDS), chars = static_cast<uint32_t>(s.chars.size());
  // clips[0] (none) is the copy's own; the list's others follow.
  if (s.doubles[PW_TABLE_CLIPS].empty()) s.doubles[PW_TABLE_CLIPS].assign(PW_CLIP_FIELDS, 0.0);
  const uint32_t clips = count(PW_TABLE_CLIPS, PW_CLIP_FIELDS) - 1;
  auto &ops = s.doubles[PW_TABLE_OPS];
  for (size_t i = from; i < to && i < list.ops.size(); ++i) {
    const Op &op = list.ops[i];
    if (op.kind == OpKind::Page) continue;
    double f[PW_OP_FIELDS] = {};
    f[PW_OP_KIND] = static_cast<double>(op.kind), f[PW_OP_FILL_RULE] = static_cast<double>(op.fillRule);
    f[PW_OP_CLIP] = op.clip ? op.clip + clips : 0, f[PW_OP_DX] = op.dx, f[PW_OP_DY] = op.dy;
    f[PW_OP_PATH] = op.path + paths, f[PW_OP_PAINT] = op.paint + paints, f[PW_OP_PEN_WIDTH] = op.penWidth;
    f[PW_OP_PEN_HEIGHT] = op.penHeight, f[PW_OP_TEXT] = op.text + runs, f[PW_OP_IMAGE] = op.image + images;
    f[PW_OP_LEFT] = op.rect.left, f[PW_OP_TOP] = op.rect.top, f[PW_OP_RIGHT] = op.rect.right;
    f[PW_OP_BOTTOM] = op.rect.bottom, f[PW_OP_GROUP] = op.group + groups;
    ops.insert(ops.end(), f, f + PW_OP_FIELDS);
  }
  auto &cmds = s.doubles[PW_TABLE_COMMANDS];
  for (const PathCommand &c : list.commands) {
    cmds.push_back(static_cast<double>(c.verb));
    cmds.push_back(c.flags);
    cmds.insert(cmds.end(), c.a, c.a + 6);
  }
  for (const Path &p : list.paths)
    s.words[PW_TABLE_PATHS].insert(s.words[PW_TABLE_PATHS].end(), {p.first + commands, p.count});
  for (const Paint &p : list.paints) {
    uint32_t low = 0, high = 0;
    for (int i = 0; i < 4; ++i) low |= uint32_t{p.bits[i]} << (8 * i), high |= uint32_t{p.bits[i + 4]} << (8 * i);
    s.words[PW_TABLE_PAINTS].insert(s.words[PW_TABLE_PAINTS].end(), {static_cast<uint32_t>(p.kind), p.inverted, low,
                                                                      high, p.color, p.on, p.off, p.image + images});
  }
  for (size_t i = 1; i < list.clips.size(); ++i) {
    const Clip &c = list.clips[i];
    s.doubles[PW_TABLE_CLIPS].insert(s.doubles[PW_TABLE_CLIPS].end(),
                                     {c.dx, c.dy, static_cast<double>(c.first + rects), static_cast<double>(c.count)});
  }
  for (const Rect &r : list.rects)
    s.doubles[PW_TABLE_RECTS].insert(s.doubles[PW_TABLE_RECTS].end(), {r.left, r.top, r.right, r.bottom});
  auto at = [chars](const StringRef &ref) { return static_cast<double>(ref.offset + chars); };
  for (const TextRun &r : list.runs) {
    s.doubles[PW_TABLE_RUNS].insert(
        s.doubles[PW_TABLE_RUNS].end(),
        {r.x, r.baseline, r.size, r.maxWidth, r.spaceExtra, static_cast<double>(r.color), static_cast<double>(r.style),
         at(r.text), static_cast<double>(r.text.length), at(r.face), static_cast<double>(r.face.length),
         at(r.generic), static_cast<double>(r.generic.length), at(r.fontName), static_cast<double>(r.fontName.length),
         static_cast<double>(r.firstPiece + pieces), static_cast<double>(r.pieceCount)});
  }
  for (const TextPiece &p : list.pieces)
    s.words[PW_TABLE_PIECES].insert(s.words[PW_TABLE_PIECES].end(), {p.offset, p.length});
  s.chars += list.chars;
  auto &pixels = s.words[PW_TABLE_PIXELS];
  for (const Image &image : list.images) {
    uint32_t from = static_cast<uint32_t>(pixels.size());
    if (image.kind == ImageKind::Pixels && image.pixels)
      pixels.insert(pixels.end(), image.pixels->begin(), image.pixels->end());
    s.words[PW_TABLE_IMAGES].insert(s.words[PW_TABLE_IMAGES].end(),
                                    {static_cast<uint32_t>(image.kind), static_cast<uint32_t>(image.width),
                                     static_cast<uint32_t>(image.height), static_cast<uint32_t>(image.heldRows),
                                     image.kind == ImageKind::Streamed ? image.embed + embeds : image.embed, from});
  }
  for (const Embed &e : list.embeds)
    s.words[PW_TABLE_EMBEDS].insert(s.words[PW_TABLE_EMBEDS].end(),
                                    {e.index, e.tag, e.start, e.length, static_cast<uint32_t>(e.fileType),
                                     static_cast<uint32_t>(e.width), static_cast<uint32_t>(e.height)});
  for (const Group &g : list.groups)
    s.doubles[PW_TABLE_GROUPS].insert(s.doubles[PW_TABLE_GROUPS].end(),
                                      {static_cast<double>(g.blend), g.box.left, g.box.top, g.box.right, g.box.bottom});
  const PageInfo &page = list.page;
  s.doubles[PW_TABLE_PAGE] = {static_cast<double>(page.frameLeft),  static_cast<double>(page.frameTop),
                              static_cast<double>(page.frameRight), static_cast<double>(page.frameBottom),
                              page.unitsPerInchX,                   page.unitsPerInchY};
}

// The advance of a piece of text as the page measures it (the player's own
// canvas, through the measure function the page gives the module); negative
// when there is none.
EM_JS(double, pw_measure_text, (const char *face, const char *generic, const char *name, int style, double size,
                                const char *text), {
  if (!Module.measureText) return -1;
  return Module.measureText(UTF8ToString(face), UTF8ToString(generic), UTF8ToString(name), style, size, UTF8ToString(text));
});

class StringSink : public pfpng::Sink {
public:
  bool Write(const void *data, size_t length) override {
    text.append(static_cast<const char *>(data), length);
    return true;
  }
  std::string text;
};

std::string svgText;

} // namespace

extern "C" {

// Reads the picture of `size` bytes at `bytes` with the drawing extensions
// of `extensions` into a display list. 0 when a page was drawn (perhaps in
// part: pw_list_partial says why); otherwise pw_list_message says why not.
EMSCRIPTEN_KEEPALIVE int pw_list_open(const uint8_t *bytes, uint32_t size, uint32_t extensions) {
  ListState &s = State();
  s.message.clear(), s.partial.clear(), s.warnings.clear(), s.decoded = Decoded{};
  for (auto &t : s.doubles) t = {};
  for (auto &t : s.words) t = {};
  s.chars.clear();
  s.file = std::make_unique<pfhost::MemoryFile>(std::vector<uint8_t>(bytes, bytes + size));
  if (!s.api) s.api = pfhost::LoadFilter({}, &s.message);
  if (!s.api) return 1;
  int32_t fileId = pfhost::DetectFileId(s.file->data);
  if (fileId == 0) {
    s.message = pfhost::kNoPictureSignature;
    return 1;
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, extensions);
  for (auto &t : s.doubles) t.clear();
  for (auto &t : s.words) t.clear();
  s.chars.clear();
  Recorder recorder(&s);
  PaintCore core(&recorder, [&s](const pfhost::EmbeddedObject &o, ImageBands *bands, std::string *error) {
    return DecodeBands(s, o, bands, error);
  });
  pfhost::CallbackSink sink;
  bool marked = false;
  sink.onCall = [&core, &recorder, &marked](const pfhost::Event &e) {
    if (recorder.stopped()) return;
    core.OnEvent(e);
    if (core.started() && !marked) core.Mark(), marked = true;
  };
  pfhost::MemoryFile reading(s.file->data);
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = size;
  pfhost::RunResult result = pfhost::RunDocument(s.api, reading.file(), &sink, options);
  core.Flush();
  s.message = pfhost::RunFailureReason(result);
  if (!s.message.empty()) return 1;
  if (!core.started()) {
    s.message = "the filter sent no drawing";
    return 1;
  }
  if (!recorder.stop.empty()) {
    s.message = recorder.stop;
    return 1;
  }
  s.warnings = core.warnings();
  s.partial = core.partial();
  // A bitmap cut short says more than the end of the data.
  if (s.partial.empty() && result.end == pfhost::RunEnd::DataEnded) s.partial = pfhost::kDataEndedEarly;
  else if (s.partial.empty() && sink.abortCount > 0) s.partial = pfrender::CutShortReason(size);

  return 0;
}

EMSCRIPTEN_KEEPALIVE const void *pw_list_table(int t) {
  ListState &s = State();
  if (t == PW_TABLE_CHARS) return s.chars.data();
  if (t < 0 || t >= PW_TABLES) return nullptr;
  return DoubleTable(t) ? static_cast<const void *>(s.doubles[t].data()) : s.words[t].data();
}

EMSCRIPTEN_KEEPALIVE uint32_t pw_list_count(int t) {
  ListState &s = State();
  if (t == PW_TABLE_CHARS) return static_cast<uint32_t>(s.chars.size());
  if (t < 0 || t >= PW_TABLES) return 0;
  return static_cast<uint32_t>(DoubleTable(t) ? s.doubles[t].size() : s.words[t].size());
}

EMSCRIPTEN_KEEPALIVE const char *pw_list_message() { return State().message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *pw_list_partial() { return State().partial.c_str(); }
EMSCRIPTEN_KEEPALIVE uint32_t pw_list_warning_count() { return static_cast<uint32_t>(State().warnings.size()); }
EMSCRIPTEN_KEEPALIVE const char *pw_list_warning(uint32_t i) {
  ListState &s = State();
  return i < s.warnings.size() ? s.warnings[i].c_str() : "";
}

// Decodes embedded object `embed` of the list (an index into its embeds).
// 0: RGBA pixels (not premultiplied) at pw_list_pixels, the answer's
// words width, height, whole rows. 2: a still image for the browser to
// decode, the answer's words width, height, 0, the codec's four characters
// (first in the lowest byte), the data's offset in the picture and its
// size, and the transfer mode. 1: pw_list_message says why not.
EMSCRIPTEN_KEEPALIVE int pw_list_image(uint32_t embed) {
  ListState &s = State();
  s.message.clear();
  const auto &embeds = s.words[PW_TABLE_EMBEDS];
  if (!s.file || (static_cast<size_t>(embed) + 1) * PW_EMBED_FIELDS > embeds.size()) {
    s.message = "no such image";
    return 1;
  }
  const uint32_t *e = embeds.data() + static_cast<size_t>(embed) * PW_EMBED_FIELDS;
  pfhost::EmbeddedObject o;
  o.index = e[PW_EMBED_INDEX], o.tag = e[PW_EMBED_TAG], o.start = e[PW_EMBED_START], o.length = e[PW_EMBED_LENGTH];
  o.fileType = static_cast<int32_t>(e[PW_EMBED_FILE_TYPE]);
  std::memset(s.answer, 0, sizeof s.answer);
  if (o.IsQuickTime()) {
    pfhost::QuickTimeImageInfo info;
    if (!pfhost::ReadQuickTimeDescription(s.file->file(), o.start, o.length, &info, &s.message)) return 1;
    if (BrowserCodec(info)) {
      uint32_t codec;
      std::memcpy(&codec, info.codec, 4);
      uint32_t to = std::min(o.length, info.dataOffset + (info.dataSize ? info.dataSize : o.length));
      int32_t values[8] = {info.width, info.height, 0, static_cast<int32_t>(codec),
                           static_cast<int32_t>(o.start + info.dataOffset),
                           static_cast<int32_t>(to > info.dataOffset ? to - info.dataOffset : 0), info.mode, 0};
      std::memcpy(s.answer, values, sizeof values);
      return 2;
    }
  }
  if (!DecodeKept(s, o, &s.message)) return 1;
  s.answer[0] = s.decoded.image.width, s.answer[1] = s.decoded.image.height, s.answer[2] = s.decoded.wholeRows;
  return 0;
}
EMSCRIPTEN_KEEPALIVE const int32_t *pw_list_answer() { return State().answer; }
EMSCRIPTEN_KEEPALIVE const uint8_t *pw_list_pixels() { return State().decoded.image.rgba.data(); }

// Lets go of the picture, its list and the image kept.
EMSCRIPTEN_KEEPALIVE void pw_list_close() {
  ListState &s = State();
  s.file.reset();
  s.decoded = Decoded{};
  for (auto &t : s.doubles) t = {};
  for (auto &t : s.words) t = {};
  s.chars.clear();
}

// The picture of `size` bytes at `bytes` as an SVG document at `scale`
// (points per point of the picture), by the render library's SVG writer;
// its text at pw_svg_text, its length the answer; 0 with pw_list_message
// saying why not. The images of the still-image QuickTime codecs, which the
// module does not decode, leave the picture's stand-in.
EMSCRIPTEN_KEEPALIVE uint32_t pw_svg(const uint8_t *bytes, uint32_t size, uint32_t extensions, double scale) {
  ListState &s = State();
  svgText.clear();
  s.message.clear(), s.warnings.clear(), s.partial.clear(), s.decoded = Decoded{};
  s.file = std::make_unique<pfhost::MemoryFile>(std::vector<uint8_t>(bytes, bytes + size));
  if (!s.api) s.api = pfhost::LoadFilter({}, &s.message);
  if (!s.api) return 0;
  int32_t fileId = pfhost::DetectFileId(s.file->data);
  if (fileId == 0) {
    s.message = pfhost::kNoPictureSignature;
    return 0;
  }
  double resX = 72, resY = 72;
  pfhost::MemoryFile probing(s.file->data);
  pfrender::PictureResolution(probing.file(), fileId, &resX, &resY);
  StringSink out;
  pfrender::svg::WriterOptions options;
  options.scale = (scale > 0 ? scale : 1) * 72 / resX;
  options.measure = [](const DisplayList &list, const TextRun &run, const std::string &text) {
    return pw_measure_text(list.String(run.face).c_str(), list.String(run.generic).c_str(),
                           list.String(run.fontName).c_str(), run.style, run.size, text.c_str());
  };
  pfrender::svg::SvgPainter painter(&out, std::move(options),
                                    [&s](const pfhost::EmbeddedObject &o, ImageBands *bands, std::string *error) {
                                      return DecodeBands(s, o, bands, error, false);
                                    });
  painter.SetMemoryBudget(kBudgetBytes);
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, extensions);
  pfhost::CallbackSink sink;
  sink.onCall = [&painter](const pfhost::Event &e) { painter.OnEvent(e); };
  pfhost::MemoryFile reading(s.file->data);
  pfhost::RunOptions run;
  run.fileId = fileId;
  run.inputSize = size;
  pfhost::RunResult result = pfhost::RunDocument(s.api, reading.file(), &sink, run);
  s.message = pfhost::RunFailureReason(result);
  if (!s.message.empty()) return 0;
  std::string error;
  if (!painter.Finish(&error)) {
    s.message = error;
    return 0;
  }
  s.warnings = painter.warnings();
  s.partial = painter.partial();
  if (s.partial.empty() && result.end == pfhost::RunEnd::DataEnded) s.partial = pfhost::kDataEndedEarly;
  s.decoded = Decoded{};
  svgText = std::move(out.text);
  return static_cast<uint32_t>(svgText.size());
}
EMSCRIPTEN_KEEPALIVE const char *pw_svg_text() { return svgText.c_str(); }
// Lets go of the last SVG document.
EMSCRIPTEN_KEEPALIVE void pw_svg_close() { std::string().swap(svgText); }

} // extern "C"
