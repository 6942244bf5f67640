// Inputs the fuzz targets found faults with, kept under tests/hardening/inputs,
// and the fuzz targets' seed corpus, replayed the way the targets read them:
// picture-* and the picture seeds as each picture file ID, bitmap-* and the
// bitmap seeds as file ID 5015, each with its control trailer (breaks,
// checkpoints, returns, host file knobs). Each must end, give back every
// block and stay within the bound on work.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"

namespace {

struct Replay {
  std::string file;
  int32_t fileId;
};

void PrintTo(const Replay &r, std::ostream *os) { *os << r.file << " as " << r.fileId; }

std::string InputDir() { return std::string(PF_SOURCE_DIR) + "/tests/hardening/inputs"; }

std::vector<std::string> FilesIn(const std::string &dir) { return hardening::SortedFilesIn(dir); }

// Files are named relative to the source folder.
std::vector<Replay> Replays() {
  std::vector<Replay> out;
  auto asPicture = [&](const std::string &file) {
    for (int32_t id : {PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_PICT}) out.push_back({file, id});
  };
  for (const std::string &name : FilesIn(InputDir())) {
    if (name.rfind("picture-", 0) == 0) asPicture("tests/hardening/inputs/" + name);
    else if (name.rfind("bitmap-", 0) == 0) out.push_back({"tests/hardening/inputs/" + name, PF_FILE_BITMAP});
  }
  std::string seeds = std::string(PF_SOURCE_DIR) + "/fuzz/corpus/";
  for (const std::string &name : FilesIn(seeds + "picture")) asPicture("fuzz/corpus/picture/" + name);
  for (const std::string &name : FilesIn(seeds + "bitmap")) out.push_back({"fuzz/corpus/bitmap/" + name, PF_FILE_BITMAP});
  return out;
}

class FuzzRegression : public ::testing::TestWithParam<Replay> {};

TEST_P(FuzzRegression, EndsCleanlyWithinTheBound) {
  const Replay &r = GetParam();
  std::vector<uint8_t> input;
  std::string error;
  ASSERT_TRUE(pfhost::ReadWholeFile(std::string(PF_SOURCE_DIR) + "/" + r.file, &input, &error)) << error;
  hardening::Plan plan = hardening::SplitInput(input.data(), input.size());
  hardening::ScriptedHost host(Filter(), plan);
  host.onRunaway = [](int32_t id, uint64_t work, uint64_t limit) {
    std::fprintf(stderr, "file ID %d: %llu host calls and file operations without a break (bound %llu)\n", id,
                 static_cast<unsigned long long>(work), static_cast<unsigned long long>(limit));
    std::abort(); // the filter would not come back: stop rather than hang
  };
  hardening::Outcome out = host.Run(r.fileId);
  EXPECT_EQ(out.leakedBlocks, 0);
  EXPECT_FALSE(out.callLimitHit);
  EXPECT_LE(out.hostCalls + out.fileOps, out.workLimit)
      << out.hostCalls << " host calls and " << out.fileOps << " file operations for " << plan.document.size()
      << " bytes, " << out.returns << " returns";
}

// The folders hold inputs; an empty list would hide a typo.
TEST(FuzzRegressionInputs, ArePresent) {
  EXPECT_FALSE(FilesIn(InputDir()).empty()) << InputDir();
  EXPECT_GT(Replays().size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(Replays()),
                         [](const ::testing::TestParamInfo<Replay> &info) {
                           std::string name = info.param.file + "_" + std::to_string(info.param.fileId);
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

} // namespace
