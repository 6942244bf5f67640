// A drawing host's view of resume invariance: a straight read, a read with
// every break answered 1, and paging reads that go back to checkpoints at
// several distances (also after the end of the data) leave the host with the
// same list of drawn objects, each in the same state, over the test
// pictures, the fuzz seeds and the shared corpus, with and without the
// drawing extensions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"
#include "support/host_model.h"

namespace {

using hostmodel::Bytes;

// The ways of going back the paging reads take.
std::vector<hostmodel::Returns> ReturnPlans() {
  hostmodel::Returns near;
  hostmodel::Returns far;
  far.every = 7;
  far.distances = {6, 2, 11};
  far.afterEnd = {2, 1000000};
  hostmodel::Returns everyCall;
  everyCall.every = 1;
  everyCall.distances = {1};
  everyCall.afterEnd = {3};
  return {near, far, everyCall};
}

// Compares every way of reading one document with the straight read; a
// difference fails the calling test. Returns the number of returns made.
size_t CheckDocument(const std::string &name, const Bytes &bytes, int32_t fileId) {
  std::vector<std::string> straight = hostmodel::StraightRead(Filter(), bytes, fileId);
  std::vector<std::string> paused = hostmodel::PausedRead(Filter(), bytes, fileId);
  EXPECT_TRUE(paused == straight) << name << ", every break answered 1: "
                              << hostmodel::FirstDifference(straight, paused);
  if (paused != straight) return 0;
  size_t returns = 0;
  for (const hostmodel::Returns &plan : ReturnPlans()) {
    hostmodel::PagedResult paged = hostmodel::PagedRead(Filter(), bytes, fileId, plan);
    // Every time the host reaches the end, also before it goes back again.
    for (size_t k = 0; k < paged.atEachEnd.size(); ++k) {
      EXPECT_TRUE(paged.atEachEnd[k] == straight)
          << name << ", going back every " << plan.every << " calls, at end " << k + 1 << ": "
          << hostmodel::FirstDifference(straight, paged.atEachEnd[k]);
      if (paged.atEachEnd[k] != straight) return returns;
    }
    EXPECT_FALSE(paged.atEachEnd.empty()) << name << ": the paging read never reached the end";
    returns += paged.returns;
  }
  return returns;
}

std::vector<std::string> FilesIn(const std::string &dir) { return hardening::SortedFilesIn(dir); }

// The mask of drawing extensions the tests run with: none, or all of them
// when PF_MODEL_EXTENDED is set (the Extended tests set it themselves).
class HostModel : public testing::TestWithParam<uint32_t> {};

// The pictures the faults of paged reads were found with.
std::vector<std::pair<std::string, Bytes>> FoundWith() {
  std::vector<std::pair<std::string, Bytes>> out;
  PictBuilder zeroPen = PictBuilder::Picture(2);
  zeroPen.Op(0x07).Word(3).Word(3).Op(0x09).Fill(8, 0x00);
  zeroPen.Op(0x20).Word(10).Word(10).Word(10).Word(90).Op(0x20).Word(20).Word(10).Word(20).Word(90).End();
  out.emplace_back("all-zero pen pattern", zeroPen.bytes);

  PictBuilder origin = PictBuilder::Picture(2, 0, 0, 100, 200);
  origin.Op(0x30).Rect(1, 1, 5, 5).Op(0x30).Rect(11, 11, 15, 15);
  origin.Op(0x0C).Word(10).Word(10).Op(0x01).Word(10).Rect(20, 20, 60, 60);
  origin.Op(0x30).Rect(21, 21, 25, 25).Op(0x0C).Word(-4).Word(3).Op(0x31).Rect(2, 2, 8, 8).End();
  out.emplace_back("origin and clip", origin.bytes);

  PictBuilder ended = PictBuilder::Picture(2);
  ended.Op(0x1C).Op(0x30).Rect(1, 1, 5, 5).Op(0x33).Rect(2, 2, 9, 9).Op(0x08).Word(10).Op(0x30).Rect(3, 3, 7, 7);
  ended.Op(0x33).Rect(4, 4, 6, 6).Op(0x30).Rect(5, 5, 8, 8); // no end opcode
  out.emplace_back("hilite, inverts and no end", ended.bytes);

  PictBuilder shortLengths = PictBuilder::Picture(2);
  shortLengths.Word(0x00A1).Word(0x0096).Word(0).Op(0x30).Rect(10, 20, 30, 40);
  shortLengths.Op(0x01).Word(4).Word(0).Op(0x30).Rect(11, 21, 31, 41).End();
  out.emplace_back("short comment and clip", shortLengths.bytes);

  PictBuilder polygon = PictBuilder::Picture(2);
  polygon.Op(0x09).Fill(8, 0x00).Op(0x71).Word(10 + 4 * 300).Rect(0, 0, 300, 300);
  for (int i = 0; i < 300; ++i) polygon.Word(i).Word(300 - i);
  polygon.Op(0x20).Word(1).Word(1).Word(9).Word(9).End();
  out.emplace_back("painted polygon of three chunks", polygon.bytes);

  // Text whose font is not in the table and whose height is 0 is drawn in
  // the font and height the host was last sent.
  PictBuilder text = PictBuilder::Picture(2);
  text.Op(0x03).Word(3).Op(0x0D).Word(12).Op(0x28).Word(10).Word(10).Byte(1).Byte('a');
  text.Op(0x03).Word(999).Op(0x0D).Word(0).Op(0x28).Word(20).Word(10).Byte(1).Byte('b');
  text.Op(0x03).Word(4).Op(0x0D).Word(18).Op(0x28).Word(30).Word(10).Byte(1).Byte('c');
  out.emplace_back("text in a font the table does not know", text.End().bytes);
  return out;
}

TEST_P(HostModel, TestPictures) {
  hostmodel::ExtendedDrawing mask(GetParam());
  Bytes every = hardening::EveryTablePicture();
  size_t returns = CheckDocument("every_table", every, PF_FILE_PICT);
  returns += CheckDocument("version_one", PictBuilder{1, hardening::VersionOnePicture()}.WithFileHeader(),
                           PF_FILE_PICT_V1);
  for (const auto &[name, bytes] : FoundWith()) returns += CheckDocument(name, bytes, PF_FILE_PICT);
  EXPECT_GT(returns, 10u);
}

TEST_P(HostModel, FuzzSeeds) {
  hostmodel::ExtendedDrawing mask(GetParam());
  std::string dir = std::string(PF_SOURCE_DIR) + "/fuzz/corpus/picture";
  std::vector<std::string> names = FilesIn(dir);
  ASSERT_FALSE(names.empty()) << dir;
  size_t returns = 0;
  for (const std::string &name : names) {
    Bytes input;
    std::string error;
    ASSERT_TRUE(pfhost::ReadWholeFile(dir + "/" + name, &input, &error)) << error;
    hardening::Plan plan = hardening::SplitInput(input.data(), input.size());
    int32_t fileId = pfhost::DetectFileId(plan.document);
    if (fileId == 0) continue; // a seed that is no picture on purpose
    returns += CheckDocument(name, plan.document, fileId);
    if (HasFailure()) return;
  }
  EXPECT_GT(returns, 50u);
}

TEST_P(HostModel, SharedCorpus) {
  hostmodel::ExtendedDrawing mask(GetParam());
  std::vector<hardening::CorpusPicture> pictures = hardening::CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << CorpusAbsent();
  size_t checked = 0, returns = 0;
  for (const hardening::CorpusPicture &p : pictures) {
    size_t r = CheckDocument(p.name, p.bytes, p.fileId);
    if (getenv("PF_MODEL_VERBOSE")) std::printf("%s: %zu returns\n", p.name.c_str(), r);
    returns += r;
    checked++;
  }
  EXPECT_GT(checked, 0u);
  EXPECT_GT(returns, checked);
}

INSTANTIATE_TEST_SUITE_P(Reference, HostModel, testing::Values(0u),
                         [](const testing::TestParamInfo<uint32_t> &) { return std::string("NoExtensions"); });
INSTANTIATE_TEST_SUITE_P(Extended, HostModel, testing::Values(static_cast<uint32_t>(PF_EXT_ALL)),
                         [](const testing::TestParamInfo<uint32_t> &) { return std::string("AllExtensions"); });

} // namespace
