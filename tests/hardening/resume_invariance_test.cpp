// Resume invariance (the comparison and its exceptions are described in
// tests/support/resume_check.h) over the test pictures, the fuzz seeds, the
// inputs of fuzz findings and the shared corpus, also with awkward host files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"
#include "support/resume_check.h"

namespace {

using hardening::Bytes;

// At most this many stretches are read from one document: enough to pass
// every kind of opcode of the test pictures, and to keep the corpus quick.
constexpr size_t kMaxStretches = 400;

using resume::FileKnobs;

// Checks one document and adds the number of stretches read again to
// *rereadTotal; a fault stops the calling test.
void CheckResumeInvariance(const std::string &name, const Bytes &bytes, int32_t fileId, size_t *rereadTotal,
                           const FileKnobs &knobs = FileKnobs()) {
  resume::Result r = resume::Check(Filter(), bytes, fileId, knobs, kMaxStretches);
  if (!r.fault.empty()) FAIL() << name << ": " << r.fault;
  if (getenv("PF_RESUME_VERBOSE"))
    std::printf("%s: %zu stretches, %zu read again\n", name.c_str(), r.stretches, r.reread);
  *rereadTotal += r.reread;
}

std::vector<std::string> FilesIn(const std::string &dir) { return hardening::SortedFilesIn(dir); }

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
  std::vector<hardening::CorpusPicture> pictures = hardening::CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << CorpusAbsent();
  size_t checked = 0, reread = 0;
  for (const hardening::CorpusPicture &p : pictures) {
    CheckResumeInvariance(p.name, p.bytes, p.fileId, &reread);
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

// A fontName cut by the end of the data: its name is read the same way
// whether the font is new or known, so a stretch read again after going back
// (the font list is not restored) reports the same missing bytes and ends at
// the same position as the first reading.
TEST(ResumeInvariance, FontNameCutByTheEndOfTheDataReadsAlikeForNewAndKnownFonts) {
  for (int version : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(version, 0, 0, 100, 100);
    b.Op(0x31).Rect(1, 1, 5, 5); // a break before the font name
    // L = ID word + length byte + a name of 40 letters, of which two are there.
    b.Op(0x2C).Word(2 + 1 + 40).Word(0x0444).Byte(40).Bytes({'A', 'b'});
    size_t reread = 0;
    for (uint32_t chunk : {0u, 1u})
      CheckResumeInvariance("cut_font_name_v" + std::to_string(version), b.bytes, PF_FILE_PICT, &reread,
                            FileKnobs{chunk, true, 2});
    EXPECT_GT(reread, 0u);
  }
}
