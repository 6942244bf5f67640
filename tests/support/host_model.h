// A model of a drawing host: a small state machine that applies the routine
// calls of a picture as a host that draws does, and lists every object it
// draws together with the whole state it is drawn in (pen, brush, transfer
// mode, colours, origin, clip, text attributes; patterns by their rows,
// pixel patterns by the byte range they were announced with).
//
// Drivers read a document as different hosts do: straight in one call, with
// every break answered 1, and as a paging host that takes a checkpoint at
// every call and goes back to checkpoints, dropping what it drew since. All
// of them must end up with the same list of drawn objects.
#ifndef PICTFILTER_TESTS_SUPPORT_HOST_MODEL_H
#define PICTFILTER_TESTS_SUPPORT_HOST_MODEL_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pictfilter/kelvutil.h"

namespace hostmodel {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06X", v);
  return buffer;
}

// The record's 32-bit values from index `from`, at most `count` of them.
inline std::string Ints(const pfhost::Event &e, size_t from = 0, size_t count = SIZE_MAX) {
  std::string out;
  for (size_t i = from; i * 4 + 4 <= e.record.size() && i - from < count; ++i)
    out += (i > from ? "," : "") + std::to_string(e.RecordInt(i));
  return out;
}

class Model {
public:
  // Every object drawn, each with the state it was drawn in.
  std::vector<std::string> drawn;

  // What a host keeps of an object that a break cut in two.
  struct Partial {
    bool open = false;
    std::string points;
  };
  Partial polygon;

  void Apply(const pfhost::Event &e) {
    switch (e.routine) {
    case SO_DRAWING_HEADER:
      // A host draws within the frame until it is given a clip.
      if (e.record.size() >= 20) clip_ = std::to_string(DrawObjRectangle) + ":" + Ints(e, 1, 4) + " mode 1";
      break;
    case SO_PATTERN_BITMAP: patterns_[e.answer] = std::string(e.record.begin(), e.record.end()); break;
    case SO_EMBED_HEADER:
      if (e.record.size() >= PF_EMBED_HEADER_OFF_LENGTH + 4)
        embedRange_ = std::to_string(static_cast<uint32_t>(e.RecordInt(PF_EMBED_HEADER_OFF_START / 4))) + "+" +
                      std::to_string(static_cast<uint32_t>(e.RecordInt(PF_EMBED_HEADER_OFF_LENGTH / 4)));
      break;
    case SO_EMBED_END:
      if (e.args.size() >= 2) embeds_[e.args[1]] = embedRange_;
      break;
    case SO_EMBED_PLACE:
      if (e.args.size() >= 2) Draw("embed " + Embed(e.args[1]) + " at " + Ints(e, 2, 2) + " size " + Ints(e, 19, 2));
      break;
    case SO_FONT_TABLE_ENTRY:
      if (!e.args.empty()) fontNames_[e.args[0]] = e.text;
      break;
    case SO_TEXT_FONT:
      if (!e.args.empty()) font_ = std::to_string(e.args[0]);
      break;
    case SO_TEXT_CHAR_SET:
      if (!e.args.empty()) charSet_ = Hex(static_cast<uint32_t>(e.args[0]));
      break;
    case SO_TEXT_ATTR:
      if (e.args.size() >= 3) {
        if (e.args[0] == PF_TEXT_ATTR_TOGGLE) faces_[e.args[1]] = e.args[2];
        else if (e.args[0] == PF_TEXT_ATTR_HEIGHT) height_ = std::to_string(e.args[1]);
        else other_[e.args[0]] = std::to_string(e.args[1]) + "," + std::to_string(e.args[2]);
      }
      break;
    case SO_TEXT_PROPERTY:
      if (e.args.size() >= 3) properties_[e.args[0]] = std::to_string(e.args[1]) + "," + std::to_string(e.args[2]);
      break;
    case SO_TEXT_CHAR:
      if (!e.args.empty()) text_ += std::to_string(e.args[0]) + " ";
      break;
    case SO_TEXT_SPECIAL:
      if (!e.args.empty()) text_ += "special" + std::to_string(e.args[0]) + " ";
      break;
    case SO_DRAW_ATTR: ApplyAttr(e); break;
    case SO_DRAW_OBJECT: ApplyObject(e); break;
    default: break; // breaks, reports, the font table's frame, section kinds
    }
  }

  // The state objects are drawn in, as one line.
  std::string StateLine() const {
    std::string out = "pen=" + pen_ + " rop=" + rop_ + " fg=" + fore_ + " bg=" + back_ +
                      " origin=" + origin_ + " clip=" + clip_;
    // What the pen paints with when it is not its colour alone (a solid pen
    // pattern, or none sent, paints the pen's colour).
    if (!penPatternRecord_.empty() && penPatternRecord_[0] != PF_BRUSH_SOLID)
      out += " penpattern=" + BrushOf(penPatternRecord_);
    return out;
  }
  // Everything the host holds that objects are drawn with.
  std::string FullState() const { return StateLine() + " brush=" + Brush() + " " + TextLine(); }
  std::string TextLine() const {
    std::string out = "font=" + font_;
    auto name = fontNames_.find(font_.empty() ? -1 : std::stoll(font_));
    if (name != fontNames_.end()) out += "(" + name->second + ")";
    out += " height=" + height_ + " charset=" + charSet_ + " faces=";
    for (const auto &[kind, on] : faces_) out += std::to_string(kind) + ":" + std::to_string(on) + ";";
    for (const auto &[code, v] : other_) out += " attr" + std::to_string(code) + "=" + v;
    for (const auto &[code, v] : properties_) out += " property" + std::to_string(code) + "=" + v;
    return out;
  }

private:
  // Lines, text and bitmaps are drawn without the brush; shapes with it.
  void Draw(const std::string &what, bool filled = false) {
    drawn.push_back(what + " | " + StateLine() + (filled ? " brush=" + Brush() : ""));
  }

  std::string Embed(int64_t index) const {
    auto found = embeds_.find(index);
    return found == embeds_.end() ? "unknown#" + std::to_string(index) : found->second;
  }

  std::string Brush() const { return BrushOf(brushRecord_); }
  // A brush record with its pattern or pixel pattern by what it holds.
  std::string BrushOf(const std::vector<int32_t> &record) const {
    if (record.size() < 3) return "none";
    int32_t style = record[0];
    std::string out = std::to_string(style) + "," + Hex(static_cast<uint32_t>(record[1]));
    if (style == PF_BRUSH_PATTERN) {
      auto found = patterns_.find(record[2]);
      if (found == patterns_.end()) return out + ",unregistered#" + std::to_string(record[2]);
      std::string rows;
      for (unsigned char c : found->second.substr(24)) rows += Hex(c).substr(4);
      return out + ",pattern " + rows;
    }
    if (style == PF_BRUSH_PIXEL_PATTERN) return out + ",pixels " + Embed(record[2]);
    return out + "," + std::to_string(record[2]);
  }

  void ApplyAttr(const pfhost::Event &e) {
    switch (e.code) {
    case DrawAttrPen: pen_ = Ints(e); break;
    case DrawAttrBrush:
      brushRecord_.clear();
      for (size_t i = 0; i * 4 + 4 <= e.record.size(); ++i) brushRecord_.push_back(e.RecordInt(i));
      break;
    case DrawAttrPenPattern:
      penPatternRecord_.clear();
      for (size_t i = 0; i * 4 + 4 <= e.record.size(); ++i) penPatternRecord_.push_back(e.RecordInt(i));
      break;
    case DrawAttrRasterOp: rop_ = Ints(e); break;
    case DrawAttrForeColor: fore_ = e.record.size() >= 4 ? Hex(static_cast<uint32_t>(e.RecordInt(0))) : "?"; break;
    case DrawAttrBackColor: back_ = e.record.size() >= 4 ? Hex(static_cast<uint32_t>(e.RecordInt(0))) : "?"; break;
    case DrawAttrOrigin: origin_ = e.record.size() >= 24 ? std::to_string(e.RecordInt(4)) + "," + std::to_string(e.RecordInt(5)) : "?"; break;
    case DrawAttrClipMode:
      // The clip the last definition made takes effect.
      clip_ = pendingClip_ + " mode " + Ints(e);
      break;
    default: drawn.push_back("attribute " + std::to_string(e.code) + " " + Ints(e)); break;
    }
  }

  void ApplyObject(const pfhost::Event &e) {
    if (definingClip_) {
      if (e.code == DrawObjClipEnd) definingClip_ = false;
      else pendingClip_ += (pendingClip_.empty() ? "" : ";") + std::to_string(e.code) + ":" + Ints(e);
      return;
    }
    switch (e.code) {
    case DrawObjClipBegin:
      definingClip_ = true;
      pendingClip_.clear();
      break;
    case DrawObjMoveTo: at_ = Ints(e); break;
    case DrawObjLine: Draw("line " + Ints(e)); break;
    case DrawObjLineTo:
      Draw("lineto " + at_ + " to " + Ints(e));
      break;
    case DrawObjPolyBegin:
      polygon.open = true;
      polygon.points = Ints(e) + ":";
      break;
    case DrawObjPolyPoints: polygon.points += " " + Ints(e); break;
    case DrawObjPolyEnd:
      Draw("polygon " + polygon.points, true);
      polygon = Partial{};
      break;
    case DrawObjTextOrigin: textOrigin_ = Ints(e); break;
    case DrawObjTextBegin: text_.clear(); break;
    case DrawObjTextEnd: Draw("text at " + textOrigin_ + " [" + text_ + "] " + TextLine()); break;
    default: Draw("object " + std::to_string(e.code) + " " + Ints(e), true); break;
    }
  }

  std::map<int64_t, std::string> patterns_;
  std::map<int64_t, std::string> embeds_;
  std::string embedRange_;
  std::map<int64_t, std::string> fontNames_;
  std::string pen_ = "none", rop_ = "none", fore_ = "none", back_ = "none", origin_ = "0,0", clip_ = "none";
  std::vector<int32_t> brushRecord_;
  std::vector<int32_t> penPatternRecord_;
  bool definingClip_ = false;
  std::string pendingClip_;
  std::string at_ = "none";
  std::string textOrigin_ = "none", text_;
  std::string font_, height_ = "none", charSet_ = "none";
  std::map<int64_t, int64_t> faces_;
  std::map<int64_t, std::string> other_, properties_;
};

// The model fed from a recorder that keeps no events.
struct ModelHost {
  pfhost::Recorder recorder;
  Model model;
  ModelHost() {
    recorder.keepEvents = false;
    recorder.formatScanLines = false;
    recorder.onEvent = [this](const pfhost::Event &e) { model.Apply(e); };
  }
};

// Straight: one call, every object break answered 0.
inline std::vector<std::string> StraightRead(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes,
                                             int32_t fileId) {
  ModelHost host;
  pfhost::MemoryFile file(bytes);
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  pfhost::RunDocument(api, file.file(), &host.recorder, options);
  return host.model.drawn;
}

// Every break answered 1, no checkpoints.
inline std::vector<std::string> PausedRead(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes,
                                           int32_t fileId) {
  ModelHost host;
  host.recorder.breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(bytes);
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  pfhost::RunDocument(api, file.file(), &host.recorder, options);
  return host.model.drawn;
}

// How a paging host goes back: after every `every` calls of new reading, to
// the checkpoint `distance` calls back (the distances taken in turn); at the
// end of the data, to each of `afterEnd` calls back (a distance beyond the
// start goes to the first checkpoint).
struct Returns {
  size_t every = 3;
  std::vector<size_t> distances = {1, 2, 3, 5};
  std::vector<size_t> afterEnd = {1, 4, 1000000};
};

struct PagedResult {
  std::vector<std::string> drawn;
  // What the host had drawn each time it reached the end, before it went
  // back again; the last is `drawn`.
  std::vector<std::vector<std::string>> atEachEnd;
  size_t returns = 0;
  size_t calls = 0;
};

// Answers every break with 1, takes a checkpoint after every call, and goes
// back as `returns` says, dropping what it drew after the checkpoint it goes
// back to (with the part of a polygon cut by a break that it held there).
inline PagedResult PagedRead(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes, int32_t fileId,
                             const Returns &returns, size_t maxCalls = 200000) {
  ModelHost host;
  host.recorder.breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(bytes);
  pfhost::Document doc(api, file.file(), &host.recorder);
  PagedResult result;
  if (!doc.Start() || doc.Open(fileId) != PF_OPEN_OK) return result;
  doc.Section();
  struct Mark {
    pfhost::Checkpoint checkpoint;
    size_t drawn;
    Model::Partial polygon;
  };
  std::vector<Mark> marks{{doc.Take(), host.model.drawn.size(), host.model.polygon}};
  size_t at = 0;       // the mark the reader stands at
  size_t furthest = 0; // the furthest mark reached
  size_t turn = 0, endTurn = 0;
  auto goBack = [&](size_t distance) {
    size_t to = distance > at ? 0 : at - distance;
    const Mark &m = marks[to];
    doc.ReturnTo(m.checkpoint);
    host.model.drawn.resize(m.drawn);
    host.model.polygon = m.polygon;
    at = to;
    result.returns++;
  };
  while (result.calls < maxCalls) {
    uint32_t before = doc.Position();
    host.recorder.readCall = static_cast<uint32_t>(++result.calls);
    host.recorder.StartCall();
    doc.Read();
    bool ended = host.recorder.endBreakStopped ||
                 (doc.Position() == before && host.recorder.breaksThisCall == 0);
    if (!ended) {
      ++at;
      Mark m{doc.Take(), host.model.drawn.size(), host.model.polygon};
      if (at < marks.size()) marks[at] = m;
      else marks.push_back(m);
      if (at > furthest) {
        furthest = at;
        if (returns.every && !returns.distances.empty() && furthest % returns.every == 0)
          goBack(returns.distances[turn++ % returns.distances.size()]);
      }
      continue;
    }
    result.atEachEnd.push_back(host.model.drawn);
    if (endTurn >= returns.afterEnd.size()) break;
    goBack(returns.afterEnd[endTurn++]);
  }
  result.drawn = host.model.drawn;
  return result;
}

// The first line where two lists differ, for a failure message.
inline std::string FirstDifference(const std::vector<std::string> &want, const std::vector<std::string> &got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  if (i == want.size() && i == got.size()) return "no difference";
  return "object " + std::to_string(i) + " of " + std::to_string(want.size()) + "/" + std::to_string(got.size()) +
         ":\n  straight: " + (i < want.size() ? want[i] : "(nothing)") +
         "\n  this read: " + (i < got.size() ? got[i] : "(nothing)");
}

// Sets the extended-drawing mask for its lifetime and restores it after.
struct ExtendedDrawing {
  explicit ExtendedDrawing(uint32_t mask) { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, mask); }
  ~ExtendedDrawing() { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0); }
};

} // namespace hostmodel

#endif
