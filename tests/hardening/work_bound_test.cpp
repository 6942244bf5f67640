// Every input ends, gives back every block, and costs at most the bound on
// work of WorkLimit (tests/support/hardening_host.h, with its reasons):
// empty, cut-short, garbage and oversized-length inputs among them, read
// straight and read with a pause at every break.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/filter_fixture.h"
#include "support/hardening_host.h"
#include "support/hardening_inputs.h"

namespace {

using hardening::Bytes;
using hardening::NamedInput;

Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

Bytes Garbage(size_t n, uint32_t seed) {
  Bytes out(n);
  for (auto &b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// A picture whose only opcode carries the given bytes.
Bytes V2With(std::initializer_list<unsigned> tail) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Bytes(tail);
  return b.bytes;
}

std::vector<NamedInput> Inputs() {
  std::vector<NamedInput> in;
  Bytes every = hardening::EveryTablePicture();
  Bytes v1 = hardening::VersionOnePicture();
  for (int32_t id : {PF_FILE_PICT, PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_BITMAP}) {
    std::string tag = std::to_string(id);
    in.push_back({"empty_" + tag, {}, id});
    in.push_back({"one_byte_" + tag, {0x11}, id});
    in.push_back({"garbage_" + tag, Garbage(3000, static_cast<uint32_t>(id)), id});
  }
  in.push_back({"every_table", every, PF_FILE_PICT});
  in.push_back({"every_table_header", PictBuilder{2, every}.WithFileHeader(), PF_FILE_PICT_V2});
  in.push_back({"version_one_header", PictBuilder{1, v1}.WithFileHeader(), PF_FILE_PICT_V1});
  for (size_t keep : {size_t{11}, size_t{40}, every.size() / 3, every.size() / 2, every.size() - 30})
    in.push_back({"every_table_cut_" + std::to_string(keep), Cut(every, keep), PF_FILE_PICT});
  for (size_t keep : {size_t{12}, v1.size() / 2, v1.size() - 3})
    in.push_back({"version_one_cut_" + std::to_string(keep), Cut(v1, keep), PF_FILE_PICT});
  // No end opcode: the data just stops.
  in.push_back({"no_end_opcode", Cut(every, every.size() - 2), PF_FILE_PICT});
  // Lengths that point far beyond the data.
  in.push_back({"polygon_size_ffff", V2With({0x00, 0x70, 0xFF, 0xFF, 0, 0, 0, 0, 0, 9, 0, 9}), PF_FILE_PICT});
  in.push_back({"region_size_ffff", V2With({0x00, 0x81, 0xFF, 0xFF, 0, 0, 0, 0, 0, 9, 0, 9}), PF_FILE_PICT});
  in.push_back({"clip_size_ffff", V2With({0x00, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 9, 0, 9}), PF_FILE_PICT});
  in.push_back({"long_comment_ffff", V2With({0x00, 0xA1, 0x00, 0x64, 0xFF, 0xFF}), PF_FILE_PICT});
  in.push_back({"reserved_long_length", V2With({0x00, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF}), PF_FILE_PICT_V2});
  in.push_back({"opcode_8100_length", V2With({0x81, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}), PF_FILE_PICT});
  in.push_back({"font_name_ffff", V2With({0x00, 0x2C, 0xFF, 0xFF, 0x01, 0x00, 0xFF}), PF_FILE_PICT});
  in.push_back({"text_count_255", V2With({0x00, 0x28, 0, 10, 0, 10, 0xFF, 'a'}), PF_FILE_PICT});
  in.push_back({"glyph_state_ffff", V2With({0x00, 0x2E, 0xFF, 0xFF}), PF_FILE_PICT});
  // A picture bitmap of 65535 rows whose data is missing.
  in.push_back({"picture_bitmap_rows_missing",
                V2With({0x00, 0x98, 0x80, 0x10, 0x80, 0x00, 0, 0, 0x7F, 0xFF, 0, 16, 0, 0, 0, 0}), PF_FILE_PICT});
  // A pixel pattern of type 1 with 65535 rows, also missing.
  in.push_back({"pixel_pattern_rows_missing",
                V2With({0x00, 0x14, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x10, 0x80, 0x00, 0, 0, 0x7F, 0xFF, 0,
                        16}),
                PF_FILE_PICT});
  // Bitmap records whose counts are read from nothing.
  {
    PictBuilder b;
    b.version = 2;
    b.Word(0x98).Word(0x8000 | 16).Rect(0, 0, 4, 16);
    hardening::PixMapFields(b, 0, 8, 1);
    b.Long(0).Word(0).Word(0xFFFE); // a colour table of 65535 entries, none there
    in.push_back({"palette_65535_missing", b.bytes, PF_FILE_BITMAP});
  }
  {
    PictBuilder b;
    b.version = 2;
    b.Word(0x98).Word(0x8000 | 0x0FFE).Rect(-32768, 0, 32767, 8);
    hardening::PixMapFields(b, 1, 8, 1); // unpacked rows of 4094 bytes, 65535 of them
    b.Long(0).Word(0).Word(0);
    b.Fill(8).Fill(8).Fill(8).Word(0);
    in.push_back({"rows_65535_of_4094_missing", b.bytes, PF_FILE_BITMAP});
  }
  {
    PictBuilder b;
    b.version = 2;
    b.Word(0x90).Word(0x7FFE).Rect(0, 0, 1, 8).Fill(18); // one-bit, word byte counts
    in.push_back({"bitsrect_one_row_missing", b.bytes, PF_FILE_BITMAP});
  }
  in.push_back({"packed_record", hardening::PackedBitmapRecord(5), PF_FILE_BITMAP});
  in.push_back({"packed_record_cut", Cut(hardening::PackedBitmapRecord(40), 120), PF_FILE_BITMAP});
  in.push_back({"direct_record", hardening::DirectBitmapRecord(3), PF_FILE_BITMAP});
  return in;
}

struct WorkCase {
  NamedInput input;
  bool pauseEverywhere;
};

std::vector<WorkCase> Cases() {
  std::vector<WorkCase> cases;
  for (const NamedInput &in : Inputs()) {
    cases.push_back({in, false});
    cases.push_back({in, true});
  }
  return cases;
}

void PrintTo(const WorkCase &c, std::ostream *os) { *os << c.input.name; }

class WorkBound : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkBound, EndsFreesEverythingAndStaysWithinTheBound) {
  const WorkCase &c = GetParam();
  hardening::Plan plan;
  plan.document = c.input.bytes;
  // Pausing: every break answered 1, never going back; straight: every
  // object break answered 0, the end break 1.
  plan.script = {static_cast<uint8_t>(c.pauseEverywhere ? 0x01 : 0x00)};
  hardening::ScriptedHost host(Filter(), plan);
  host.onRunaway = [](int32_t id, uint64_t work, uint64_t limit) {
    std::fprintf(stderr, "file ID %d: %llu host calls and file operations without a break (bound %llu)\n", id,
                 static_cast<unsigned long long>(work), static_cast<unsigned long long>(limit));
    std::abort(); // the filter would not come back: stop rather than hang
  };
  hardening::Outcome out = host.Run(c.input.fileId);
  EXPECT_TRUE(out.started);
  EXPECT_EQ(out.leakedBlocks, 0) << "heap blocks left behind";
  EXPECT_FALSE(out.callLimitHit) << "the read did not end within its bound on calls";
  EXPECT_LE(out.hostCalls + out.fileOps, out.workLimit)
      << out.hostCalls << " host calls and " << out.fileOps << " file operations for " << c.input.bytes.size()
      << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Inputs, WorkBound, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WorkCase> &info) {
                           return info.param.input.name + (info.param.pauseEverywhere ? "_paused" : "_straight");
                         });

} // namespace
