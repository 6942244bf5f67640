// The host library's files and its file-ID detection.
// (Offsets of 64 bits in this file's own writes on 32-bit systems too.)
#define _FILE_OFFSET_BITS 64

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pfhost.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace {

// Byte i holds i modulo 256, so in inputs of up to 256 bytes each value read back names the offset
// it came from. The range tests rely on this.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

TEST(RangeFile, ReadsOnlyItsRangeAndSeeksWithinIt) {
  pfhost::MemoryFile base(Bytes(100));
  pfhost::RangeFile range(base.file(), 10, 20);
  HostFile *f = range.file();
  uint8_t buffer[64] = {};
  uint32_t got = 0;
  ASSERT_EQ(f->read(f, buffer, 64, &got), 0);
  // The range covers base offsets 10 to 29. A request for 64 bytes stops at the 20 of the range,
  // although the base has 70 more behind them.
  ASSERT_EQ(got, 20u);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[19], 29);
  // At the end of the range a read still succeeds and reports zero bytes, so callers must look at
  // the count and not only at the result.
  ASSERT_EQ(f->read(f, buffer, 64, &got), 0);
  EXPECT_EQ(got, 0u);
  // Seeks and positions count from the range, not from the base: one before the end is 20 - 1 =
  // 19, which is base offset 29.
  ASSERT_EQ(f->seek(f, PF_SEEK_END, -1), 0);
  uint32_t position = 0;
  ASSERT_EQ(f->tell(f, &position), 0);
  EXPECT_EQ(position, 19u);
  ASSERT_EQ(f->read(f, buffer, 1, &got), 0);
  EXPECT_EQ(buffer[0], 29);
  // Base offset 10 - 5 = 5 exists, but it lies before the range, so the seek has to fail.
  EXPECT_NE(f->seek(f, PF_SEEK_SET, -5), 0);
}

TEST(RangeFile, ARangeBeyondItsBaseReadsShort) {
  pfhost::MemoryFile base(Bytes(30));
  // The range asks for 100 bytes from offset 25 of a 30-byte base, which leaves 30 - 25 = 5 to
  // read.
  pfhost::RangeFile range(base.file(), 25, 100);
  HostFile *f = range.file();
  uint8_t buffer[16];
  uint32_t got = 0;
  ASSERT_EQ(f->read(f, buffer, 16, &got), 0);
  EXPECT_EQ(got, 5u);
}

TEST(MemoryFile, KnobsShapeWhatTheFilterSees) {
  pfhost::MemoryFile file(Bytes(50));
  HostFile *f = file.file();
  file.maxReadChunk = 3;
  uint8_t buffer[16];
  uint32_t got = 0;
  f->read(f, buffer, 16, &got);
  EXPECT_EQ(got, 3u);
  file.refuseSeeks = true;
  EXPECT_NE(f->seek(f, PF_SEEK_SET, 0), 0);
  file.refuseTells = true;
  uint32_t position;
  EXPECT_NE(f->tell(f, &position), 0);
  file.Remove64BitOps();
  EXPECT_EQ(f->seek64, nullptr);
  // The counters count calls, not successes: the only seek and the only tell were both refused,
  // yet each counts as one.
  EXPECT_EQ(file.counters.reads, 1u);
  EXPECT_EQ(file.counters.seeks, 1u);
  EXPECT_EQ(file.counters.tells, 1u);
}

// One row of the detection table below; a fileId of 0 means that no picture was recognised.
struct DetectCase {
  const char *name;
  std::vector<uint8_t> bytes;
  int32_t fileId;
};

// A picture past 4 GiB into a file on disk, read as an embedded picture is
// (through a range over the disk file): the disk file seeks and tells in 64
// bits on every system, and the trace is that of the same bytes in memory.
TEST(DiskFile, ReadsAPictureBeyondFourGibibytesInto64BitOffsets) {
  std::vector<uint8_t> picture;
  std::string error;
  ASSERT_TRUE(pfhost::ReadWholeFile(PF_SOURCE_DIR "/samples/sample.pict", &picture, &error)) << error;
  // The high word is 1 and the low word 4099. An offset cut to 32 bits would land at 4099, in the
  // hole that reads as zeros, and the comparison of the first bytes would fail.
  const uint64_t at = (uint64_t{1} << 32) + 4099;
  // mkstemp replaces the X's in place, so from then on this string holds the real path.
  std::string name = testing::TempDir() + "pf-beyond-4GiB-XXXXXX";
  int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Growing the file by ftruncate leaves a hole, so where sparse files are supported only the
  // picture takes up disk space. The picture is written only if the growing succeeded.
  bool written = ftruncate(fd, static_cast<off_t>(at)) == 0 &&
                 pwrite(fd, picture.data(), picture.size(), static_cast<off_t>(at)) ==
                     static_cast<ssize_t>(picture.size());
  // Saved here because close may change errno before the skip message uses it.
  int writeErrno = errno;
  close(fd);
  // Declared ahead of the skip and the later assertions, which leave the test early, so that the
  // large file is removed on those paths too.
  struct Remove {
    std::string path;
    ~Remove() { unlink(path.c_str()); }
  } remove{name};
  if (!written) GTEST_SKIP() << "this file system holds no sparse file of 4 GiB: " << std::strerror(writeErrno);

  auto disk = pfhost::DiskFile::Open(name, &error);
  ASSERT_TRUE(disk) << error;
  EXPECT_EQ(disk->Size(), at + picture.size());
  HostFile *f = disk->file();
  ASSERT_EQ(f->seek64(f, PF_SEEK_SET, static_cast<uint32_t>(at), static_cast<int32_t>(at >> 32)), 0);
  uint64_t position = 0;
  ASSERT_EQ(f->tell64(f, &position), 0);
  EXPECT_EQ(position, at);
  uint8_t head[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(f->read(f, head, sizeof head, &got), 0);
  ASSERT_EQ(got, sizeof head);
  EXPECT_EQ(std::memcmp(head, picture.data(), sizeof head), 0);

  // Seen through the range the picture begins at 0, while the disk file beneath is read from
  // beyond 4 GiB.
  pfhost::RangeFile range(f, at, picture.size());
  pfhost::Recorder recorder;
  pfhost::RunOptions options;
  options.fileId = pfhost::DetectFileId(range.file());
  options.inputSize = picture.size();
  ASSERT_NE(options.fileId, 0);
  pfhost::RunDocument(Filter(), range.file(), &recorder, options);
  // Both runs use the same file ID, so a difference in the lines comes from how the bytes were
  // reached.
  EXPECT_EQ(recorder.Lines(), RunBytes(picture, options.fileId).Lines());
  EXPECT_GT(disk->counters.seek64s, 0u);
}

TEST(DetectFileId, PicksTheLayoutFromTheSignature) {
  std::vector<uint8_t> v1 = PictBuilder::Picture(1).End().bytes;
  std::vector<uint8_t> v2 = PictBuilder::Picture(2).End().bytes;
  std::vector<uint8_t> noise(700, 0x5A);
  // Behind a file header the version picks the ID; without one, both versions give PF_FILE_PICT.
  const DetectCase cases[] = {
      {"v1 behind a header", PictBuilder::Picture(1).End().WithFileHeader(), PF_FILE_PICT_V1},
      {"v2 behind a header", PictBuilder::Picture(2).End().WithFileHeader(), PF_FILE_PICT_V2},
      {"v2 behind a prefix and a header", PictBuilder::Picture(2).End().WithFileHeader(128), PF_FILE_PICT_V2},
      {"v1 without a header", v1, PF_FILE_PICT},
      {"v2 without a header", v2, PF_FILE_PICT},
      {"no signature", noise, 0},
      {"empty", {}, 0},
  };
  for (const DetectCase &c : cases) EXPECT_EQ(pfhost::DetectFileId(c.bytes), c.fileId) << c.name;
}

TEST(Recorder, LinesNameTheRoutineAndTheRecord) {
  pfhost::Event e;
  e.routine = SO_DRAW_ATTR;
  e.name = pfhost::RoutineName(SO_DRAW_ATTR);
  e.code = DrawAttrPen;
  e.codeName = pfhost::DrawingCodeName(DrawAttrPen);
  e.fields = {{"style", pfhost::FieldStyle::Integer, 6, {}}, {"color", pfhost::FieldStyle::Color, 0x0080FF, {}}};
  // The colour 0x0080FF is padded to eight hex digits, while the style stays decimal. No answer
  // was set on this event, so no arrow follows.
  EXPECT_EQ(e.Line(), "SoDrawAttr DrawAttrPen {style=6 color=0x000080FF}");
  EXPECT_EQ(e.Json(),
            "{\"routine\":\"SoDrawAttr\",\"id\":39,\"code\":\"DrawAttrPen\",\"args\":[],"
            "\"record\":{\"style\":6,\"color\":\"0x000080FF\"}}");
  pfhost::Event brk;
  brk.routine = SO_BREAK;
  brk.name = pfhost::RoutineName(SO_BREAK);
  brk.args = {10, 0};
  brk.answer = 1;
  EXPECT_EQ(brk.Line(), "SoBreak 10 0 -> 1");
}

} // namespace
