// A host that pauses at every break, takes a checkpoint after every call and
// now and then returns to an earlier checkpoint and reads on receives, for
// every stretch it reads again, exactly the calls it received the first
// time, and its first reading is exactly a straight read's. What the
// checkpoint protocol does not restore is left out of the comparison: the
// font table and the font list only grow (a font the picture names is sent
// once, and selecting it is heard of only once it is known), hiliteMode is
// not in the save block (the host goes back only where it matches), and
// neither is the end of the picture (no stretch is read again after it).
// Pattern handles are the host's: a pattern sent again gets a new handle,
// so handles are compared by the pattern they stand for.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "interface/instance.h"
#include "pictfilter/kelvutil.h"
#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"

namespace {

using hardening::Bytes;

// At most this many stretches are read from one document: enough to pass
// every kind of opcode of the test pictures, and to keep the corpus quick.
constexpr size_t kMaxStretches = 400;

// Keys of the calls of one stretch, with pattern handles made comparable.
class CallKeys {
public:
  explicit CallKeys(pfhost::Recorder *recorder) {
    recorder->keepEvents = false;
    recorder->onEvent = [this](const pfhost::Event &e) { Add(e); };
  }

  std::vector<std::string> current;
  std::set<int64_t> namedFonts; // fonts the picture itself put into the table

  // The pattern a host handle stands for, as a small stable number.
  int32_t Canonical(int64_t handle) const {
    auto found = canon_.find(handle);
    return found == canon_.end() ? static_cast<int32_t>(-handle) : found->second;
  }

private:
  void Add(const pfhost::Event &e) {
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
    if (e.routine == SO_DRAW_ATTR && e.code == DrawAttrBrush && e.record.size() == 12 &&
        e.RecordInt(0) == PF_BRUSH_PATTERN) {
      current.push_back("SoDrawAttr DrawAttrBrush pattern style=3 color=" + std::to_string(e.RecordInt(1)) +
                        " pattern=" + std::to_string(Canonical(e.RecordInt(2))));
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
  std::vector<uint8_t> save; // the save block at its end, handles made comparable
};

// Every break answered 1: one stretch per break.
void PauseEverywhere(pfhost::Recorder *recorder) {
  recorder->breakRule = [](int32_t, uint64_t) { return 1; };
}

// The save block of a checkpoint with its pattern handles made comparable.
std::vector<uint8_t> ComparableSave(const pfhost::Checkpoint &c, const CallKeys &keys) {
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
bool ReadStretch(pfhost::Document &doc, pfhost::Recorder &recorder, CallKeys &keys, uint32_t call,
                 Stretch *out) {
  uint32_t before = doc.Position();
  keys.current.clear();
  recorder.readCall = call;
  recorder.StartCall();
  doc.Read();
  out->calls = keys.current;
  pfhost::Checkpoint c = doc.Take();
  out->endPosition = c.Position();
  out->hiliteMode = doc.instance()->state.hiliteMode;
  out->pictureEnded = doc.instance()->state.pictureEnded;
  out->save = ComparableSave(c, keys);
  if (recorder.endBreakStopped) return false;
  bool progressed = c.Position() != before || recorder.breaksThisCall > 0;
  return progressed;
}

std::vector<Stretch> StraightRead(const Bytes &bytes, int32_t fileId, const FileKnobs &knobs) {
  KnobbedFile knobbed(bytes, knobs);
  pfhost::MemoryFile &file = knobbed.file;
  pfhost::Recorder recorder;
  CallKeys keys(&recorder);
  PauseEverywhere(&recorder);
  pfhost::Document doc(Filter(), file.file(), &recorder);
  std::vector<Stretch> stretches;
  if (!doc.Start() || doc.Open(fileId) != PF_OPEN_OK) return stretches;
  doc.Section();
  for (uint32_t call = 1; call <= kMaxStretches; ++call) {
    Stretch s;
    bool more = ReadStretch(doc, recorder, keys, call, &s);
    stretches.push_back(std::move(s));
    if (!more) break;
  }
  return stretches;
}

std::string Diff(const std::vector<std::string> &want, const std::vector<std::string> &got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::string out = "first difference at call " + std::to_string(i) + " of the stretch:\n  first time: ";
  out += i < want.size() ? want[i] : "(nothing)";
  out += "\n  read again: ";
  out += i < got.size() ? got[i] : "(nothing)";
  return out;
}

// Reads the document with checkpoints and returns, comparing as it goes;
// adds the number of stretches read again to *reread.
void CheckResumeInvariance(const std::string &name, const Bytes &bytes, int32_t fileId, size_t *rereadTotal,
                           const FileKnobs &knobs = FileKnobs()) {
  SCOPED_TRACE(name);
  std::vector<Stretch> straight = StraightRead(bytes, fileId, knobs);
  if (straight.empty()) return; // not a document of this file type

  KnobbedFile knobbed(bytes, knobs);
  pfhost::MemoryFile &file = knobbed.file;
  pfhost::Recorder recorder;
  CallKeys keys(&recorder);
  PauseEverywhere(&recorder);
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(fileId), PF_OPEN_OK);
  doc.Section();
  std::vector<pfhost::Checkpoint> checkpoints{doc.Take()};
  std::vector<Stretch> first{Stretch{}};
  first[0].hiliteMode = doc.instance()->state.hiliteMode;
  first[0].pictureEnded = doc.instance()->state.pictureEnded;
  first[0].endPosition = checkpoints[0].Position();
  first[0].save = ComparableSave(checkpoints[0], keys);
  uint32_t call = 0;
  size_t reread = 0;

  // Returns to checkpoint j and reads stretches j+1..upTo again.
  auto readAgain = [&](size_t j, size_t upTo) {
    doc.ReturnTo(checkpoints[j]);
    for (size_t m = j + 1; m <= upTo; ++m) {
      Stretch again;
      ReadStretch(doc, recorder, keys, ++call, &again);
      reread++;
      ASSERT_EQ(again.calls, first[m].calls)
          << "stretch " << m << " read again from checkpoint " << j << "\n" << Diff(first[m].calls, again.calls);
      ASSERT_EQ(again.endPosition, first[m].endPosition) << "stretch " << m << " read again ends elsewhere";
      ASSERT_EQ(again.save, first[m].save) << "stretch " << m << " read again leaves another save block";
    }
  };

  bool more = true;
  for (size_t i = 1; more && i <= straight.size(); ++i) {
    Stretch s;
    more = ReadStretch(doc, recorder, keys, ++call, &s);
    ASSERT_EQ(s.calls, straight[i - 1].calls)
        << "stretch " << i << " differs from a straight read\n" << Diff(straight[i - 1].calls, s.calls);
    ASSERT_EQ(s.endPosition, straight[i - 1].endPosition);
    checkpoints.push_back(doc.Take());
    first.push_back(std::move(s));
    if (!more) break;
    // Now and then go back one to three stretches, where hiliteMode and the
    // end of the picture, which the protocol does not restore, are the same
    // there as here.
    auto restorable = [&](size_t j, size_t now) {
      return first[j].hiliteMode == first[now].hiliteMode && first[j].pictureEnded == first[now].pictureEnded;
    };
    if (i % 4 == 0) {
      size_t back = 1 + (i / 4) % 3;
      size_t j = i > back ? i - back : 0;
      if (restorable(j, i)) readAgain(j, i);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  ASSERT_EQ(first.size() - 1, straight.size()) << "the read with returns ended after another number of stretches";

  // The whole document once more from its start, and from its middle.
  size_t n = first.size() - 1;
  auto sameAsNow = [&](size_t j) {
    return first[j].hiliteMode == first[n].hiliteMode && first[j].pictureEnded == first[n].pictureEnded;
  };
  if (sameAsNow(0)) readAgain(0, n);
  if (::testing::Test::HasFatalFailure()) return;
  if (n >= 4 && sameAsNow(n / 2)) readAgain(n / 2, n);
  if (::testing::Test::HasFatalFailure()) return;
  if (getenv("PF_RESUME_VERBOSE")) std::printf("%s: %zu stretches, %zu read again\n", name.c_str(), n, reread);
  *rereadTotal += reread;
}

std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResumeInvariance, TestPictures) {
  Bytes every = hardening::EveryTablePicture();
  size_t reread = 0;
  CheckResumeInvariance("every_table", every, PF_FILE_PICT, &reread);
  CheckResumeInvariance("every_table_1506", PictBuilder{2, every}.WithFileHeader(), PF_FILE_PICT_V2, &reread);
  CheckResumeInvariance("version_one", PictBuilder{1, hardening::VersionOnePicture()}.WithFileHeader(),
                        PF_FILE_PICT_V1, &reread);
  CheckResumeInvariance("packed_bitmap_record", hardening::PackedBitmapRecord(9), PF_FILE_BITMAP, &reread);
  CheckResumeInvariance("direct_bitmap_record", hardening::DirectBitmapRecord(7), PF_FILE_BITMAP, &reread);
  EXPECT_GT(reread, 20u) << "too few stretches were read again to show anything";
}

// The same with host files whose reads come short, that lack the 64-bit
// operations, and a reader buffer of 1 KiB, so that checkpoints fall inside
// and outside the loaded buffer and on either side of a refill.
TEST(ResumeInvariance, AwkwardHostFiles) {
  Bytes every = hardening::EveryTablePicture();
  Bytes wide = PictBuilder{2, every}.WithFileHeader();
  // A picture longer than the buffer, so that returns cross refills.
  PictBuilder longer = PictBuilder::Picture(2, 0, 0, 400, 400);
  for (int i = 0; i < 150; ++i) {
    longer.Op(0x0F).Long(i % 2 ? 205 : 30);
    longer.Op(0x31).Rect(i, i, i + 10, i + 20);
    longer.Op(0x28).Word(i).Word(i).Byte(3).Bytes({'a', 'b', 'c'});
  }
  Bytes longBytes = longer.End().bytes;
  size_t reread = 0;
  for (FileKnobs knobs : {FileKnobs{1, true, 1}, FileKnobs{7, false, 1}, FileKnobs{300, true, 1}, FileKnobs{0, false, 1}}) {
    std::string tag = "chunk " + std::to_string(knobs.maxReadChunk) + (knobs.with64BitOps ? "" : ", 32-bit");
    CheckResumeInvariance("every_table, " + tag, every, PF_FILE_PICT, &reread, knobs);
    CheckResumeInvariance("every_table_1506, " + tag, wide, PF_FILE_PICT_V2, &reread, knobs);
    CheckResumeInvariance("long, " + tag, longBytes, PF_FILE_PICT, &reread, knobs);
    CheckResumeInvariance("packed_bitmap_record, " + tag, hardening::PackedBitmapRecord(12), PF_FILE_BITMAP, &reread,
                          knobs);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(reread, 100u) << "too few stretches were read again to show anything";
}

// The fuzz seeds and the inputs of fuzz findings are test pictures too:
// their documents without the control trailer.
TEST(ResumeInvariance, SeedPictures) {
  size_t reread = 0;
  for (const char *kind : {"picture", "bitmap"}) {
    std::string dir = std::string(PF_SOURCE_DIR) + "/fuzz/corpus/" + kind;
    std::vector<std::string> names = FilesIn(dir);
    ASSERT_FALSE(names.empty()) << dir;
    for (const std::string &name : names) {
      Bytes input;
      std::string error;
      ASSERT_TRUE(pfhost::ReadWholeFile(dir + "/" + name, &input, &error)) << error;
      hardening::Plan plan = hardening::SplitInput(input.data(), input.size());
      int32_t fileId = std::string(kind) == "bitmap" ? PF_FILE_BITMAP : pfhost::DetectFileId(plan.document);
      if (fileId == 0) continue; // a seed that is no picture on purpose
      CheckResumeInvariance(std::string(kind) + "/" + name, plan.document, fileId, &reread);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(reread, 50u) << "too few stretches were read again to show anything";
}

TEST(ResumeInvariance, FuzzFindings) {
  std::string dir = std::string(PF_SOURCE_DIR) + "/tests/hardening/inputs";
  size_t reread = 0;
  for (const std::string &name : FilesIn(dir)) {
    Bytes input;
    std::string error;
    ASSERT_TRUE(pfhost::ReadWholeFile(dir + "/" + name, &input, &error)) << error;
    hardening::Plan plan = hardening::SplitInput(input.data(), input.size());
    std::vector<int32_t> ids;
    if (name.rfind("bitmap-", 0) == 0) ids = {PF_FILE_BITMAP};
    else if (name.rfind("picture-", 0) == 0) ids = {PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_PICT};
    for (int32_t id : ids) CheckResumeInvariance(name + " as " + std::to_string(id), plan.document, id, &reread);
  }
}

TEST(ResumeInvariance, SharedCorpus) {
  std::vector<std::string> names = FilesIn(CorpusDir());
  if (CorpusDir().empty() || names.empty()) GTEST_SKIP() << "no shared corpus";
  size_t checked = 0, reread = 0;
  for (const std::string &name : names) {
    Bytes bytes;
    std::string error;
    if (!pfhost::ReadWholeFile(CorpusDir() + "/" + name, &bytes, &error)) continue;
    int32_t fileId = pfhost::DetectFileId(bytes);
    if (fileId == 0) continue;
    CheckResumeInvariance(name, bytes, fileId, &reread);
    if (::testing::Test::HasFatalFailure()) return;
    checked++;
  }
  EXPECT_GT(checked, 0u);
  EXPECT_GT(reread, checked) << "too few stretches were read again to show anything";
}

} // namespace

// A fontName whose length word covers more than its name (the rest is
// padding, here shaped like a paintRect): the opcode must end where its
// length says whether its font is new or already known, or going back
// across it (the font list is not restored) reads the rest of the picture
// differently.
Bytes PaddedFontNamePicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
  b.Op(0x31).Rect(1, 1, 5, 5); // a break before the font name
  // L = ID word + length byte + 3 letters + 10 bytes of padding.
  b.Op(0x2C).Word(2 + 1 + 3 + 10).Word(0x0444).Byte(3).Bytes({'A', 'b', 'c'});
  b.Word(0x0031).Rect(20, 20, 40, 40); // padding inside the opcode's data
  b.Op(0x51).Rect(50, 50, 60, 60);     // paintOval, after the font name
  return b.End().bytes;
}

TEST(ResumeInvariance, FontNameEndsWhereItsLengthSaysForNewAndKnownFonts) {
  Bytes picture = PaddedFontNamePicture();
  TraceRun run = RunBytes(picture, PF_FILE_PICT);
  int rectangles = 0, ellipses = 0;
  for (const pfhost::Event &e : run.Events()) {
    if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjRectangle) rectangles++;
    if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjEllipse) ellipses++;
  }
  EXPECT_EQ(rectangles, 1) << "the padding of the font name was read as an opcode";
  EXPECT_EQ(ellipses, 1);
  size_t reread = 0;
  CheckResumeInvariance("padded_font_name", picture, PF_FILE_PICT, &reread);
}
