// The buffered reader over a memory host file.
#include "support/reader_fixture.h"

namespace {

TEST_F(ReaderTest, BufferSizeComesFromOption112) {
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, 8);
  Open(Counting(100));
  // The option counts KiB, so 8 becomes 8 * 1024 bytes.
  EXPECT_EQ(reader->size, 8192u);
}

TEST_F(ReaderTest, BufferSizeDefaultsWhenTheQueryFails) {
  KvSetOption(KV_OPTION_READ_BUFFER_KIB, nullptr, 0);
  Open(Counting(100));
  EXPECT_EQ(reader->size, 2048u);
}

TEST_F(ReaderTest, WordsAndLongsAreBigEndian) {
  Open({0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xF6});
  EXPECT_EQ(ReadWord(inst), 0x1234);
  EXPECT_EQ(ReadLong(inst), 0xDEADBEEFu);
  // 0xFFF6 is 65526 unsigned; read as a signed word it is 65526 - 65536 = -10.
  EXPECT_EQ(ReadSignedWord(inst), -10);
  EXPECT_EQ(aborts, 0);
}

TEST_F(ReaderTest, OpcodesAreBytesInVersion1AndWordsInVersion2) {
  // Version 1 takes 0x11 and 0x01 singly; after the switch the remaining pair 0x00 0xFF makes one
  // opcode.
  Open({0x11, 0x01, 0x00, 0xFF});
  inst->state.version = 1;
  EXPECT_EQ(ReadOpcode(inst), 0x11);
  EXPECT_EQ(ReadOpcode(inst), 0x01);
  inst->state.version = 2;
  EXPECT_EQ(ReadOpcode(inst), 0x00FF);
}

TEST_F(ReaderTest, EachMissingByteIsReportedOnceAndReadsAsZero) {
  Open({0xAA, 0xBB, 0xCC});
  // Three bytes exist, so only the lowest byte of the long is missing and becomes 00.
  EXPECT_EQ(ReadLong(inst), 0xAABBCC00u);
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(ReadWord(inst), 0);
  // Both bytes of the word are missing, which takes the count from 1 to 3.
  EXPECT_EQ(aborts, 3);
  // The position stays at the end of the data.
  EXPECT_EQ(ReaderPosition(reader), 3u);
}

TEST_F(ReaderTest, ShortHostReadsAreRefilledTransparently) {
  Open(Counting(600));
  file->maxReadChunk = 7;
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(ReadByte(inst), static_cast<uint8_t>(i * 7 + 1)) << i;
  EXPECT_EQ(aborts, 0);
  // 85 in integer division: 85 reads of 7 bytes bring only 595 of the 600, so fewer can't be
  // enough.
  EXPECT_GE(file->counters.reads, 600u / 7);
}

TEST_F(ReaderTest, SeekInsideTheBufferMakesNoHostCall) {
  Open(Counting(100));
  ReadByte(inst);
  ReadByte(inst);
  // Counted after the first reads, so the host calls that filled the buffer are left out.
  uint64_t calls = file->counters.Total();
  EXPECT_EQ(SeekReader(reader, -2, PF_SEEK_CUR), 0);
  EXPECT_EQ(file->counters.Total(), calls);
  EXPECT_EQ(ReadByte(inst), 1);
  EXPECT_EQ(SeekReader(reader, 50, PF_SEEK_SET), 0);
  // Byte i of the data is i * 7 + 1 cut to eight bits: 351 - 256 = 95 here.
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(50 * 7 + 1));
  EXPECT_EQ(file->counters.Total(), calls);
}

TEST_F(ReaderTest, SeekOutsideTheBufferGoesToTheHost) {
  Open(Counting(5000));
  ReadByte(inst); // loads bytes 0..2047
  uint64_t seeks = file->counters.seeks;
  EXPECT_EQ(SeekReader(reader, 2048, PF_SEEK_SET), 0); // one past the loaded bytes
  EXPECT_EQ(file->counters.seeks, seeks + 1);
  EXPECT_EQ(ReaderPosition(reader), 2048u);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(2048 * 7 + 1));
}

TEST_F(ReaderTest, SeekFromTheEndFindsTheLastByte) {
  Open(Counting(300));
  EXPECT_EQ(SeekReader(reader, -1, PF_SEEK_END), 0);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(299 * 7 + 1));
  EXPECT_EQ(ReaderPosition(reader), 300u);
}

TEST_F(ReaderTest, NullSixtyFourBitWordsUseTheThirtyTwoBitPath) {
  Open(Counting(3000), /*with64=*/false);
  file->queryAnswer = 0; // the query allows 64-bit operations, but there are none
  SeekReader(reader, 2500, PF_SEEK_SET);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(2500 * 7 + 1));
  // The counters tell which path ran, since the byte read is the same on both.
  EXPECT_EQ(file->counters.seek64s, 0u);
  EXPECT_EQ(file->counters.tell64s, 0u);
  EXPECT_GT(file->counters.tells, 0u);
}

TEST_F(ReaderTest, SixtyFourBitPathWhenTheHostAllowsIt) {
  Open(Counting(3000));
  SeekReader(reader, 2500, PF_SEEK_SET);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(2500 * 7 + 1));
  EXPECT_GT(file->counters.tell64s, 0u);
  EXPECT_EQ(file->counters.tells, 0u);
}

TEST_F(ReaderTest, ARefusedSeekIsTriedAgainByTheNextRefill) {
  Open(Counting(5000));
  ReadByte(inst);
  file->refuseSeeks = true;
  EXPECT_EQ(SeekReader(reader, 4000, PF_SEEK_SET), -1);
  EXPECT_EQ(ReaderPosition(reader), 4000u); // the wanted position is kept
  file->refuseSeeks = false;
  // Both counters are added because the retry may use either width of seek.
  uint64_t seeks = file->counters.seeks + file->counters.seek64s;
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(4000 * 7 + 1));
  EXPECT_GT(file->counters.seeks + file->counters.seek64s, seeks);
  EXPECT_EQ(aborts, 0);
}

TEST_F(ReaderTest, AHostThatNeverSeeksEndsTheDataInsteadOfMisreading) {
  Open(Counting(5000));
  ReadByte(inst);
  file->refuseSeeks = true;
  SeekReader(reader, 4000, PF_SEEK_SET);
  // The host still stands behind the loaded bytes 0..2047, so a reader that ignored the refusal
  // would return byte 2048, which is 1, as if it were byte 4000.
  EXPECT_EQ(ReadByte(inst), 0);
  EXPECT_EQ(aborts, 1);
}

TEST_F(ReaderTest, ForwardSkipsNeverWrapBackwards) {
  Open(Counting(100));
  for (int i = 0; i < 20; ++i) ReadByte(inst);
  // The sum is 0x100000004, which would wrap to position 4, inside the data; the reader stops at
  // the highest position instead.
  SkipForward(inst, 0xFFFFFFF0u); // 20 + this passes the last 32-bit position
  EXPECT_EQ(ReaderPosition(reader), 0xFFFFFFFFu);
  EXPECT_EQ(ReadByte(inst), 0);
  EXPECT_EQ(aborts, 1);
}

TEST_F(ReaderTest, AHostReportingMoreThanItWasAskedForIsClamped) {
  Open(Counting(100));
  // The plus turns the captureless lambda into a plain function pointer.
  auto liar = +[](HostFile *, void *buffer, uint32_t wanted, uint32_t *got) -> int32_t {
    // Only the count is false: the bytes written stay within what was asked for.
    std::memset(buffer, 0x42, wanted);
    *got = wanted + 1000;
    return 0;
  };
  file->ops.read = liar;
  // Exactly one bufferful, so the check below sees the first load; unclamped, loaded would exceed
  // size by 1000.
  for (uint32_t i = 0; i < reader->size; ++i) ASSERT_EQ(ReadByte(inst), 0x42);
  EXPECT_EQ(reader->loaded, reader->size);
}

} // namespace
