// The save block copies and the checkpoint order: tell then get, set then seek.
#include "support/reader_fixture.h"

namespace {

using CheckpointTest = ReaderTest;

TEST_F(CheckpointTest, CopiesMoveExactlyNinetySixBytes) {
  Open(Counting(10));
  // Both buffers are 8 bytes longer than the block, so a copy that runs on has somewhere to show.
  // The source bytes run from 3 to 106 and never equal the 0xEE that fills the target.
  uint8_t in[PF_SAVE_BLOCK_SIZE + 8];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(i + 3);
  uint32_t fileIdBefore = inst->state.fileId;
  VwSetData(in, inst);
  EXPECT_EQ(std::memcmp(&inst->state.save, in, PF_SAVE_BLOCK_SIZE), 0);
  EXPECT_EQ(inst->state.reader, reader); // nothing behind the block is touched
  EXPECT_EQ(inst->state.fileId, fileIdBefore);
  uint8_t out[PF_SAVE_BLOCK_SIZE + 8];
  std::memset(out, 0xEE, sizeof out);
  VwGetData(out, inst);
  EXPECT_EQ(std::memcmp(out, in, PF_SAVE_BLOCK_SIZE), 0);
  for (size_t i = PF_SAVE_BLOCK_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE);
}

TEST_F(CheckpointTest, TellThenGetHoldsThePosition) {
  Open(Counting(100));
  for (int i = 0; i < 37; ++i) ReadByte(inst);
  VwStreamTell(reader, inst);
  uint8_t block[PF_SAVE_BLOCK_SIZE];
  VwGetData(block, inst);
  uint32_t saved;
  // The block's first four bytes are the saved position in the machine's own byte order, so 37
  // single-byte reads must show up here as 37.
  std::memcpy(&saved, block, 4);
  EXPECT_EQ(saved, 37u);
}

TEST_F(CheckpointTest, SetAloneDoesNotMoveTheReaderSeekDoes) {
  Open(Counting(100));
  for (int i = 0; i < 10; ++i) ReadByte(inst);
  VwStreamTell(reader, inst);
  uint8_t block[PF_SAVE_BLOCK_SIZE];
  VwGetData(block, inst);
  for (int i = 0; i < 20; ++i) ReadByte(inst);
  VwSetData(block, inst);
  // The block holds position 10, but the reader has gone on to 10 + 20 = 30. VwSetData only puts
  // the 10 back into the instance; the reader moves when VwStreamSeek takes it from there.
  EXPECT_EQ(ReaderPosition(reader), 30u);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(30 * 7 + 1));
  VwStreamSeek(reader, inst);
  EXPECT_EQ(ReaderPosition(reader), 10u);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(10 * 7 + 1));
}

TEST_F(CheckpointTest, SeekInsideTheBufferReadsNothingFromTheHost) {
  Open(Counting(100));
  for (int i = 0; i < 50; ++i) ReadByte(inst);
  // Writing the field directly stands in for a VwSetData. Byte 5 of the counting file is 5 * 7 + 1
  // = 36.
  inst->state.save.savedPosition = 5;
  uint64_t calls = file->counters.Total();
  EXPECT_EQ(VwStreamSeek(reader, inst), 0);
  EXPECT_EQ(file->counters.Total(), calls);
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(5 * 7 + 1));
}

TEST_F(CheckpointTest, SeekToTheEndOfTheLoadedBytesGoesToTheHost) {
  Open(Counting(100));
  ReadByte(inst); // all 100 bytes loaded
  // Position 100 is one past the last loaded byte, 99, so it does not count as inside the buffer
  // and costs exactly one host seek.
  inst->state.save.savedPosition = 100;
  uint64_t seeks = file->counters.seeks;
  EXPECT_EQ(VwStreamSeek(reader, inst), 0);
  EXPECT_EQ(file->counters.seeks, seeks + 1);
}

TEST_F(CheckpointTest, ARefusedHostSeekStillAnswersZero) {
  Open(Counting(5000));
  ReadByte(inst);
  file->refuseSeeks = true;
  inst->state.save.savedPosition = 4000;
  EXPECT_EQ(VwStreamSeek(reader, inst), 0);
  file->refuseSeeks = false;
  // The position asked for must outlive the refusal: once seeks work again, the next read gives
  // byte 4000, which is 28001 cut to 8 bits, or 97.
  EXPECT_EQ(ReadByte(inst), static_cast<uint8_t>(4000 * 7 + 1));
}

} // namespace
