// Resume invariance: a host that pauses at every break, takes a checkpoint
// after every call and now and then returns to an earlier checkpoint and
// reads on receives, for every stretch it reads again, exactly the calls it
// received the first time, and its first reading is exactly a straight
// read's. The restore at the start of a picture call is compared by what it
// leaves the host holding (a drawing host's model of pen, transfer mode,
// colours, origin and clip): after a return it also
// puts back what the host was sent after the checkpoint, which the first
// reading had no need to. What the checkpoint protocol does not restore is
// left out of the comparison: the font table and the font list only grow
// (a font the picture names is sent once, and selecting it is heard of only
// once it is known). Pattern handles are the host's: a pattern sent again
// gets a new handle, so handles are compared by the pattern they stand for.
// Shared by the tests and the fuzz targets.
#ifndef PICTFILTER_TESTS_SUPPORT_RESUME_CHECK_H
#define PICTFILTER_TESTS_SUPPORT_RESUME_CHECK_H

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interface/instance.h"
#include "pfhost.h"
#include "pictfilter/kelvutil.h"
#include "support/host_model.h"

namespace resume {

using Bytes = std::vector<uint8_t>;

// Keys of the calls of one stretch, with pattern handles made comparable.
class CallKeys {
public:
  explicit CallKeys(pfhost::Recorder *recorder) {
    recorder->keepEvents = false;
    recorder->formatScanLines = false; // compared by a hash of their bytes
    recorder->onEvent = [this](const pfhost::Event &e) { Add(e); };
  }

  std::vector<std::string> current;
  std::set<int64_t> namedFonts; // fonts the picture itself put into the table
  bool picture = false;   // calls begin with the drawing-state restore
  bool inRestore = false; // set at the start of each call of a picture
  hostmodel::Model model; // what the host holds

  // The pattern a host handle stands for, as a small stable number.
  int32_t Canonical(int64_t handle) const {
    auto found = canon_.find(handle);
    return found == canon_.end() ? static_cast<int32_t>(-handle) : found->second;
  }

private:
  void Add(const pfhost::Event &e) {
    model.Apply(e);
    if (inRestore) {
      bool restoring = e.routine == SO_DRAW_ATTR || e.routine == SO_TEXT_FONT || e.routine == SO_TEXT_CHAR_SET ||
                       e.routine == SO_TEXT_ATTR ||
                       (e.routine == SO_DRAW_OBJECT && (e.code == DrawObjClipBegin || e.code == DrawObjRectangle ||
                                                        e.code == DrawObjClipEnd));
      if (restoring) {
        if (e.routine == SO_DRAW_ATTR && e.code == DrawAttrBackColor) {
          inRestore = false;
          // The brush and the text attributes are sent again before they
          // are used, by every shape and every text run; the host-model
          // tests compare the objects drawn with them.
          current.push_back("restored to " + model.StateLine());
        }
        return;
      }
      inRestore = false;
    }
    if (e.routine == SO_FONT_TABLE_ENTRY) {
      if (e.readCall > 0 && !e.args.empty()) namedFonts.insert(e.args[0]);
      return; // the font table only grows
    }
    if (e.routine == SO_TEXT_FONT && !e.args.empty() && namedFonts.count(e.args[0])) return;
    if (e.routine == SO_PATTERN_BITMAP) {
      std::string rows(e.record.begin(), e.record.end());
      auto [it, fresh] = byRows_.emplace(rows, static_cast<int32_t>(byRows_.size() + 1));
      (void)fresh;
      canon_[e.answer] = it->second;
      current.push_back("SoPatternBitmap pattern " + std::to_string(it->second));
      return;
    }
    if (e.routine == SO_DRAW_ATTR && (e.code == DrawAttrBrush || e.code == DrawAttrPenPattern) &&
        e.record.size() == 12 && e.RecordInt(0) == PF_BRUSH_PATTERN) {
      current.push_back(std::string("SoDrawAttr ") + (e.code == DrawAttrBrush ? "DrawAttrBrush" : "DrawAttrPenPattern") +
                        " pattern style=3 color=" + std::to_string(e.RecordInt(1)) +
                        " pattern=" + std::to_string(Canonical(e.RecordInt(2))));
      return;
    }
    if (e.routine == SO_SCAN_LINE) {
      uint64_t hash = 1469598103934665603ull; // FNV-1a over the row
      for (uint8_t b : e.record) hash = (hash ^ b) * 1099511628211ull;
      current.push_back("SoScanLine " + std::to_string(e.record.size()) + " bytes, hash " + std::to_string(hash));
      return;
    }
    current.push_back(e.Line());
  }

  std::map<std::string, int32_t> byRows_;
  std::map<int64_t, int32_t> canon_;
};

// How the host file behaves: reads cut short, no 64-bit operations, a small
// reader buffer; these move the reader's refills and in-buffer seeks.
struct FileKnobs {
  uint32_t maxReadChunk = 0;
  bool with64BitOps = true;
  uint32_t bufferKib = 2;
};

struct KnobbedFile {
  pfhost::MemoryFile file;
  KnobbedFile(const Bytes &bytes, const FileKnobs &knobs) : file(bytes, knobs.with64BitOps) {
    file.maxReadChunk = knobs.maxReadChunk;
    KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, knobs.bufferKib);
  }
  ~KnobbedFile() { KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, 2); }
};

struct Stretch {
  std::vector<std::string> calls;
  uint32_t endPosition = 0;
  uint32_t hiliteMode = 0;
  uint32_t pictureEnded = 0;
  bool addedFont = false; // its first reading put a font into the table
  std::vector<uint8_t> save; // the save block at its end, handles made comparable
};

// Every break answered 1: one stretch per break.
inline void PauseEverywhere(pfhost::Recorder *recorder) {
  recorder->breakRule = [](int32_t, uint64_t) { return 1; };
}

// The save block of a checkpoint with its pattern handles made comparable.
inline std::vector<uint8_t> ComparableSave(const pfhost::Checkpoint &c, const CallKeys &keys) {
  SaveBlock save;
  std::memcpy(&save, c.save, sizeof save);
  save.savedPosition = 0; // set by the host's tell, compared on its own
  if (save.penPatternHandle) save.penPatternHandle = static_cast<uint32_t>(keys.Canonical(save.penPatternHandle));
  if (save.fillPatternHandle) save.fillPatternHandle = static_cast<uint32_t>(keys.Canonical(save.fillPatternHandle));
  const auto *bytes = reinterpret_cast<const uint8_t *>(&save);
  return std::vector<uint8_t>(bytes, bytes + sizeof save);
}

// One read call; false when the document has ended (as the library's
// driver decides it).
inline bool ReadStretch(pfhost::Document &doc, pfhost::Recorder &recorder, CallKeys &keys, uint32_t call,
                        Stretch *out) {
  uint32_t before = doc.Position();
  size_t fontsBefore = keys.namedFonts.size();
  keys.current.clear();
  keys.inRestore = keys.picture;
  recorder.readCall = call;
  recorder.StartCall();
  doc.Read();
  out->calls = keys.current;
  pfhost::Checkpoint c = doc.Take();
  out->endPosition = c.Position();
  out->hiliteMode = doc.instance()->state.hiliteMode;
  out->pictureEnded = doc.instance()->state.pictureEnded;
  out->save = ComparableSave(c, keys);
  out->addedFont = keys.namedFonts.size() != fontsBefore;
  if (recorder.endBreakStopped) return false;
  bool progressed = c.Position() != before || recorder.breaksThisCall > 0;
  return progressed;
}

// A document read by a host that pauses at every break, over a host file
// with the given knobs, its calls keyed for comparison.
struct PausedDocument {
  KnobbedFile knobbed;
  pfhost::Recorder recorder;
  CallKeys keys;
  pfhost::Document doc;
  PausedDocument(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes, int32_t fileId,
                 const FileKnobs &knobs)
      : knobbed(bytes, knobs), keys(&recorder), doc(api, knobbed.file.file(), &recorder) {
    keys.picture = fileId != PF_FILE_BITMAP;
    PauseEverywhere(&recorder);
  }
};

inline std::vector<Stretch> StraightRead(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes,
                                         int32_t fileId, const FileKnobs &knobs, size_t maxStretches) {
  PausedDocument paused(api, bytes, fileId, knobs);
  pfhost::Recorder &recorder = paused.recorder;
  CallKeys &keys = paused.keys;
  pfhost::Document &doc = paused.doc;
  std::vector<Stretch> stretches;
  if (!doc.Start() || doc.Open(fileId) != PF_OPEN_OK) return stretches;
  doc.Section();
  for (uint32_t call = 1; call <= maxStretches; ++call) {
    Stretch s;
    bool more = ReadStretch(doc, recorder, keys, call, &s);
    stretches.push_back(std::move(s));
    if (!more) break;
  }
  return stretches;
}

inline std::string Diff(const std::vector<std::string> &want, const std::vector<std::string> &got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::string out = "first difference at call " + std::to_string(i) + " of the stretch:\n  first time: ";
  out += i < want.size() ? want[i] : "(nothing)";
  out += "\n  read again: ";
  out += i < got.size() ? got[i] : "(nothing)";
  return out;
}

struct Result {
  bool document = false; // the input opened as a document of this file type
  size_t stretches = 0;  // stretches of the first reading
  size_t reread = 0;     // stretches read again
  std::string fault;     // empty when every comparison held
};

// Reads the document straight, then with a checkpoint after every stretch,
// going back now and then and once more from the start and from the middle
// at the end, comparing every stretch read again with its first reading.
// With avoidFontEntries, the host never goes back across a stretch that put
// a font into the table: a way to look for other faults while one that
// depends on the font list is known and open.
inline Result Check(const std::shared_ptr<pfhost::FilterApi> &api, const Bytes &bytes, int32_t fileId,
                    const FileKnobs &knobs = FileKnobs(), size_t maxStretches = 400, bool avoidFontEntries = false) {
  Result result;
  std::vector<Stretch> straight = StraightRead(api, bytes, fileId, knobs, maxStretches);
  if (straight.empty()) return result; // not a document of this file type
  result.document = true;

  PausedDocument paused(api, bytes, fileId, knobs);
  pfhost::Recorder &recorder = paused.recorder;
  CallKeys &keys = paused.keys;
  pfhost::Document &doc = paused.doc;
  if (!doc.Start() || doc.Open(fileId) != PF_OPEN_OK) {
    result.fault = "the second open of the document did not succeed as the first did";
    return result;
  }
  doc.Section();
  std::vector<pfhost::Checkpoint> checkpoints{doc.Take()};
  std::vector<Stretch> first{Stretch{}};
  first[0].hiliteMode = doc.instance()->state.hiliteMode;
  first[0].pictureEnded = doc.instance()->state.pictureEnded;
  first[0].endPosition = checkpoints[0].Position();
  first[0].save = ComparableSave(checkpoints[0], keys);
  uint32_t call = 0;

  // Returns to checkpoint j and reads stretches j+1..upTo again.
  auto readAgain = [&](size_t j, size_t upTo) {
    doc.ReturnTo(checkpoints[j]);
    for (size_t m = j + 1; m <= upTo; ++m) {
      Stretch again;
      ReadStretch(doc, recorder, keys, ++call, &again);
      result.reread++;
      std::string where = "stretch " + std::to_string(m) + " read again from checkpoint " + std::to_string(j);
      if (again.calls != first[m].calls) result.fault = where + "\n" + Diff(first[m].calls, again.calls);
      else if (again.endPosition != first[m].endPosition)
        result.fault = where + " ends at " + std::to_string(again.endPosition) + ", first at " +
                       std::to_string(first[m].endPosition);
      else if (again.save != first[m].save) result.fault = where + " leaves another save block";
      if (!result.fault.empty()) return false;
    }
    return true;
  };
  // The host may go back anywhere: across an armed hilite and across the
  // end of the picture too.
  auto restorable = [&](size_t j, size_t now) {
    if (avoidFontEntries)
      for (size_t k = j + 1; k <= now; ++k)
        if (first[k].addedFont) return false;
    return true;
  };

  bool more = true;
  for (size_t i = 1; more && i <= straight.size(); ++i) {
    Stretch s;
    more = ReadStretch(doc, recorder, keys, ++call, &s);
    if (s.calls != straight[i - 1].calls || s.endPosition != straight[i - 1].endPosition) {
      result.fault = "stretch " + std::to_string(i) + " differs from a straight read\n" +
                     Diff(straight[i - 1].calls, s.calls);
      return result;
    }
    checkpoints.push_back(doc.Take());
    first.push_back(std::move(s));
    if (!more) break;
    // Now and then go back one to three stretches.
    if (i % 4 == 0) {
      size_t back = 1 + (i / 4) % 3;
      size_t j = i > back ? i - back : 0;
      if (restorable(j, i) && !readAgain(j, i)) return result;
    }
  }
  size_t n = first.size() - 1;
  result.stretches = n;
  if (n != straight.size()) {
    result.fault = "the read with returns ended after " + std::to_string(n) + " stretches, a straight read after " +
                   std::to_string(straight.size());
    return result;
  }
  // The whole document once more from its start, and from its middle.
  if (restorable(0, n) && !readAgain(0, n)) return result;
  if (n >= 4 && restorable(n / 2, n) && !readAgain(n / 2, n)) return result;
  return result;
}

} // namespace resume

#endif // PICTFILTER_TESTS_SUPPORT_RESUME_CHECK_H
