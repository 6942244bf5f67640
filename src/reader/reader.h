// The buffered big-endian reader over the host's file. Missing bytes at the
// end of the data are reported to the host with SoAbort 9 and read as 0.
#ifndef PICTFILTER_READER_READER_H
#define PICTFILTER_READER_READER_H

#include <cstdint>

#include "interface/instance.h"

struct PictReader {
  int32_t unread;     // bytes of the buffer not yet taken; -1 while a read finds it empty
  uint32_t loaded;    // bytes the last refill put into the buffer
  uint32_t startLow;  // file position of the buffer's first byte
  int32_t startHigh;
  const uint8_t *cursor;
  HostFile *file;
  PictReader *self;
  uint8_t *buffer;
  uint32_t size;
};

constexpr uint32_t kDefaultReaderBufferSize = 2048;

// A reader over the host file, its buffer sized by option 112; null when the
// heap refuses.
PictReader *CreateReader(HostFile *file);
// Releases the reader and its buffer.
void DestroyReader(PictReader *reader);

// Loads the next buffer; the first byte of it, or -1 at the end of the data.
int32_t RefillReader(PictReader *reader);
// The byte read when the buffer was empty: refills, reporting the end of data.
uint8_t ReadByteSlow(PictInstance *inst);

inline uint32_t ReaderPosition(const PictReader *reader) {
  return reader->startLow + reader->loaded - static_cast<uint32_t>(reader->unread);
}

// Moves the reader: whence 0 absolute, 1 relative to the position, 2 from the
// end of the file. 0, or -1 when the host refused.
int32_t SeekReader(PictReader *reader, int32_t offset, int32_t whence);

inline uint8_t ReadByte(PictInstance *inst) {
  PictReader *reader = inst->state.reader;
  if (--reader->unread >= 0) return *reader->cursor++;
  return ReadByteSlow(inst);
}

// Bulk access for readers of long runs: the bytes the buffer still holds,
// and taking n of them (n no more than that) without a refill.
inline uint32_t ReaderBuffered(const PictReader *reader) {
  return reader->unread > 0 ? static_cast<uint32_t>(reader->unread) : 0;
}
inline const uint8_t *ReaderTake(PictReader *reader, uint32_t n) {
  const uint8_t *at = reader->cursor;
  reader->cursor += n;
  reader->unread -= static_cast<int32_t>(n);
  return at;
}

inline uint16_t ReadWord(PictInstance *inst) {
  uint16_t high = ReadByte(inst);
  return static_cast<uint16_t>((high << 8) | ReadByte(inst));
}

inline uint32_t ReadLong(PictInstance *inst) {
  uint32_t high = ReadWord(inst);
  return (high << 16) | ReadWord(inst);
}

// A signed 16-bit picture value, sign-extended.
inline int32_t ReadSignedWord(PictInstance *inst) { return static_cast<int16_t>(ReadWord(inst)); }

// A byte opcode in a version 1 picture, else a word opcode.
inline uint16_t ReadOpcode(PictInstance *inst) {
  return inst->state.version == 1 ? ReadByte(inst) : ReadWord(inst);
}

inline uint32_t CurrentPosition(PictInstance *inst) { return ReaderPosition(inst->state.reader); }

// A relative skip of n bytes.
inline void SkipBytes(PictInstance *inst, int32_t n) { SeekReader(inst->state.reader, n, PF_SEEK_CUR); }

// Skips n bytes forward, n read from the picture as an unsigned length. A skip
// that would carry the position past the last 32-bit position stops there, so
// no length can move the reader backwards.
inline void SkipForward(PictInstance *inst, uint32_t n) {
  if (n == 0) return;
  uint64_t target = static_cast<uint64_t>(CurrentPosition(inst)) + n;
  if (target > 0xFFFFFFFFu) target = 0xFFFFFFFFu;
  SeekReader(inst->state.reader, static_cast<int32_t>(static_cast<uint32_t>(target)), PF_SEEK_SET);
}

// A QuickDraw Rect (top, left, bottom, right) into left, top, right, bottom.
inline void ReadRect(PictInstance *inst, int32_t out[4]) {
  int32_t top = ReadSignedWord(inst);
  int32_t left = ReadSignedWord(inst);
  int32_t bottom = ReadSignedWord(inst);
  int32_t right = ReadSignedWord(inst);
  out[0] = left;
  out[1] = top;
  out[2] = right;
  out[3] = bottom;
}

#endif // PICTFILTER_READER_READER_H
