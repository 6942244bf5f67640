// The heap refuses the Nth block for every N from 1 until a read no longer
// reaches an Nth request: every read still ends, stays within its bound on
// work, and once the host has closed and freed everything no block is left.
// The inputs between them reach every site where the filter takes memory:
// the instance, the reader and its buffer, the seven document tables and
// their growth, the pattern record of the pre-scan's background pattern and
// that of the pen and fill patterns, the
// pattern bitmap record of an RGB pixel pattern, and the row buffer of the
// bitmap section (the embedded bitmap is read as its own stream).
#include <gtest/gtest.h>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"

namespace {

using hardening::Bytes;

struct SweepCase {
  std::string name;
  Bytes bytes;
  int32_t fileId;
  uint8_t script; // 0x00 straight, 0x01 a pause at every break
  // Requests a read that meets no refusal makes at least: the instance,
  // the reader and its buffer, and what the input itself needs.
  uint64_t fewestRequests;
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

std::vector<SweepCase> Cases() {
  Bytes every = hardening::EveryTablePicture();
  // instance + reader + buffer (3), six histories and the font list (7),
  // growth of the histories written and of the font list, the pre-scan's
  // pattern record, the call's pattern record, the pattern bitmap record,
  // and for the embedded bitmap another instance, reader, buffer and row
  // buffer.
  const uint64_t everyTable = 3 + 7 + 1 + 1 + 1 + 1 + 1 + 4;
  return {
      {"every_table_straight", every, PF_FILE_PICT, 0x00, everyTable},
      {"every_table_paused", every, PF_FILE_PICT, 0x01, everyTable},
      {"every_table_header", PictBuilder{2, every}.WithFileHeader(), PF_FILE_PICT_V2, 0x01, everyTable},
      {"version_one", PictBuilder{1, hardening::VersionOnePicture()}.WithFileHeader(), PF_FILE_PICT_V1, 0x01,
       3 + 7 + 1 + 4},
      {"bitmap_rows_paused", hardening::PackedBitmapRecord(4), PF_FILE_BITMAP, 0x01, 3 + 4},
      {"bitmap_direct", hardening::DirectBitmapRecord(3), PF_FILE_BITMAP, 0x00, 3 + 1},
  };
}

class AllocationFailure : public ::testing::TestWithParam<SweepCase> {};

hardening::Outcome ReadOnce(const SweepCase &c) {
  hardening::Plan plan;
  plan.document = c.bytes;
  plan.script = {c.script};
  hardening::ScriptedHost host(Filter(), plan);
  return host.Run(c.fileId);
}

TEST_P(AllocationFailure, EveryRefusalEndsCleanly) {
  const SweepCase &c = GetParam();
  ASSERT_TRUE(Filter());
  // A read that meets no refusal: how many requests the sweep must pass.
  uint64_t before = PfHeapRequests();
  hardening::Outcome clean = ReadOnce(c);
  uint64_t requests = PfHeapRequests() - before;
  ASSERT_EQ(clean.leakedBlocks, 0);
  ASSERT_GE(requests, c.fewestRequests) << "the input no longer reaches every allocation site it is meant to";

  uint64_t n = 1;
  for (;; ++n) {
    ASSERT_LE(n, requests + 1) << "a refused block made the read ask for more blocks than a clean read";
    int64_t liveBefore = PfHeapLiveBlocks();
    uint64_t refusalsBefore = PfHeapRefusals();
    PfHeapFailAt(n);
    hardening::Outcome out = ReadOnce(c); // turns the refusal off when done
    PfHeapFailAt(0);
    bool refused = PfHeapRefusals() != refusalsBefore;
    EXPECT_EQ(PfHeapLiveBlocks(), liveBefore) << "request " << n << " refused: blocks left behind";
    EXPECT_FALSE(out.callLimitHit) << "request " << n << " refused: the read did not end";
    EXPECT_LE(out.hostCalls + out.fileOps, out.workLimit) << "request " << n << " refused";
    if (!refused) break; // the read needed fewer than n blocks
    if (n == 1) {
      EXPECT_FALSE(out.started) << "no instance, and yet the document started";
    }
  }
  EXPECT_EQ(n, requests + 1) << "the sweep ended before the last request of a clean read";
}

INSTANTIATE_TEST_SUITE_P(Sites, AllocationFailure, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return info.param.name; });

} // namespace
