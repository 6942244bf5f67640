// Long pictures read as a paging host reads them: every break answered 1, a
// checkpoint after every call, and after every five calls of new reading a
// return to the checkpoint before the last one, whose drawing the host drops
// and reads again (what `pictconv render --checkpoints 5` does). Whatever
// the picture changes, and however often, the host must draw every object
// in the state a straight read draws it in.
//
// Found with pictures of 70,000 changes: the position-keyed tables stopped
// taking entries at 65,534, and every call that began later was restored to
// the state of about that change. At 60,000 both reads were alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace {

// A host's drawing state and what it drew, one hash per drawn object or
// character, each taken over the object and the whole state it was drawn in
// (patterns by their rows, not by the handle the host gave them).
class StateHashHost : public pfhost::LeanSink {
public:
  std::vector<uint64_t> drawn;

  void OnCall(const pfhost::Event &e) override {
    switch (e.routine) {
    case SO_DRAW_ATTR: Attribute(e); break;
    case SO_DRAW_OBJECT: Object(e); break;
    case SO_TEXT_FONT: font_ = e.args.empty() ? -1 : e.args[0]; break;
    case SO_TEXT_ATTR:
      if (e.args.size() >= 2 && e.args[0] == PF_TEXT_ATTR_HEIGHT) height_ = e.args[1];
      break;
    case SO_TEXT_CHAR:
      if (!e.args.empty()) Draw(0x7E47, &e.args[0], sizeof e.args[0]);
      break;
    default: break;
    }
  }

private:
  static uint64_t Mix(uint64_t h, const void *data, size_t n) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
  }

  void Draw(int32_t code, const void *record, size_t bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    h = Mix(h, &code, sizeof code);
    h = Mix(h, record, bytes);
    for (const std::vector<uint8_t> *part : {&pen_, &brush_, &rop_, &fore_, &back_, &origin_, &clip_})
      h = Mix(h, part->data(), part->size());
    h = Mix(h, &font_, sizeof font_);
    h = Mix(h, &height_, sizeof height_);
    drawn.push_back(h);
  }

  void Attribute(const pfhost::Event &e) {
    switch (e.code) {
    case DrawAttrPen: pen_ = e.record; break;
    case DrawAttrBrush: {
      brush_ = e.record;
      int32_t style = 0, handle = 0;
      if (e.record.size() >= 12) {
        std::memcpy(&style, e.record.data(), 4);
        std::memcpy(&handle, e.record.data() + 8, 4);
      }
      if (style == PF_BRUSH_PATTERN && handle >= 1 && static_cast<size_t>(handle) <= patterns.size()) {
        const PatternBitmapRecord &p = patterns[static_cast<size_t>(handle) - 1];
        brush_.resize(8);
        brush_.insert(brush_.end(), reinterpret_cast<const uint8_t *>(p.rows),
                      reinterpret_cast<const uint8_t *>(p.rows) + sizeof p.rows);
      }
      break;
    }
    case DrawAttrRasterOp: rop_ = e.record; break;
    case DrawAttrForeColor: fore_ = e.record; break;
    case DrawAttrBackColor: back_ = e.record; break;
    case DrawAttrOrigin: origin_ = e.record; break;
    case DrawAttrClipMode: clip_ = pendingClip_; break;
    default: break;
    }
  }

  void Object(const pfhost::Event &e) {
    if (definingClip_) {
      if (e.code == DrawObjClipEnd) definingClip_ = false;
      else pendingClip_.insert(pendingClip_.end(), e.record.begin(), e.record.end());
      return;
    }
    if (e.code == DrawObjClipBegin) {
      definingClip_ = true;
      pendingClip_.clear();
      return;
    }
    Draw(e.code, e.record.data(), e.record.size());
  }

  std::vector<uint8_t> pen_, brush_, rop_, fore_, back_, origin_, clip_, pendingClip_;
  int64_t font_ = -1, height_ = -1;
  bool definingClip_ = false;
};

struct Reading {
  std::vector<uint64_t> drawn;
  pfhost::RunEnd end = pfhost::RunEnd::NoMemory;
  uint32_t returns = 0;
};

// A straight read (returnEvery 0) or a paging one.
Reading Read(const std::vector<uint8_t> &bytes, uint32_t returnEvery) {
  StateHashHost host;
  size_t mark = 0;
  pfhost::MemoryFile file(bytes);
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  options.inputSize = bytes.size();
  options.returnEvery = returnEvery;
  options.markBeforeCall = [&] { mark = host.drawn.size(); };
  options.rewindToMark = [&] { host.drawn.resize(mark); };
  pfhost::RunResult result = pfhost::RunDocument(Filter(), file.file(), &host, options);
  return Reading{std::move(host.drawn), result.end, result.returns};
}

// Line from (10, 10) to (90, 90 - i % 50), in a 100 x 100 frame.
void Line(PictBuilder &b, int i) { b.Op(0x20).Word(10).Word(10).Word(90).Word(90 - i % 50); }
// One character at (50, 20 + i % 60).
void Text(PictBuilder &b, int i) { b.Op(0x28).Word(50).Word(20 + i % 60).Byte(1).Byte('A' + i % 26); }

struct Kind {
  const char *name;
  // The change number i, then the two objects that show it: the first is
  // read in the call that made the change, the second in the next call.
  std::function<void(PictBuilder &, int)> change;
  std::function<void(PictBuilder &, int)> draw;
};

const Kind kKinds[] = {
    {"pen", [](PictBuilder &b, int i) { b.Op(0x1A).Word(i * 37).Word(i * 101).Word(i * 7); }, Line},
    {"fill",
     [](PictBuilder &b, int i) {
       b.Op(0x0A);
       for (int k = 0; k < 8; ++k) b.Byte(static_cast<unsigned>((i >> (k % 3)) * (k + 1)));
     },
     [](PictBuilder &b, int i) { b.Op(0x34).Rect(i % 40, i % 30, 60 + i % 40, 70 + i % 30); }},
    {"clip", [](PictBuilder &b, int i) { b.Op(0x01).Word(10).Rect(i % 40, i % 30, 60 + i % 40, 70 + i % 30); },
     Line},
    {"origin", [](PictBuilder &b, int i) { b.Op(0x0C).Word(i % 2 ? -3 : 3).Word(i % 3 == 0 ? 2 : -1); }, Line},
    {"font",
     [](PictBuilder &b, int i) {
       static const int kFonts[] = {2, 3, 4, 20, 21, 22};
       b.Op(0x03).Word(kFonts[i % 6]);
     },
     Text},
    {"text height", [](PictBuilder &b, int i) { b.Op(0x0D).Word(8 + i % 33); }, Text},
    {"back colour", [](PictBuilder &b, int i) { b.Op(0x1B).Word(i * 53).Word(i * 11).Word(i * 97); },
     [](PictBuilder &b, int i) { b.Op(0x32).Rect(i % 40, i % 30, 60 + i % 40, 70 + i % 30); }},
};

std::vector<uint8_t> LongPicture(const Kind &kind, int changes) {
  PictBuilder b = PictBuilder::Picture(2);
  for (int i = 0; i < changes; ++i) {
    kind.change(b, i);
    kind.draw(b, i);
    kind.draw(b, i + 1);
  }
  return b.End().bytes;
}

size_t FirstDifference(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(LongPicture, PagedReadDrawsWhatAStraightReadDraws) {
  for (int changes : {70000, 300000}) {
    for (const Kind &kind : kKinds) {
      std::vector<uint8_t> bytes = LongPicture(kind, changes);
      Reading straight = Read(bytes, 0);
      ASSERT_EQ(straight.end, pfhost::RunEnd::EndBreak) << kind.name;
      // Two objects a change; text draws its run and its character.
      ASSERT_GE(straight.drawn.size(), 2u * static_cast<size_t>(changes)) << kind.name;
      Reading paged = Read(bytes, 5);
      EXPECT_EQ(paged.end, pfhost::RunEnd::EndBreak) << kind.name;
      EXPECT_GT(paged.returns, static_cast<uint32_t>(changes) / 5) << kind.name;
      size_t at = FirstDifference(straight.drawn, paged.drawn);
      EXPECT_TRUE(at == straight.drawn.size() && at == paged.drawn.size())
          << changes << " changes of the " << kind.name << ": object " << at << " of " << straight.drawn.size()
          << " (paged " << paged.drawn.size() << ") is drawn otherwise";
    }
  }
}

} // namespace
