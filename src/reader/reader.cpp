// The buffered reader: refill, seek and the out-of-line end of the byte read.
#include "reader/reader.h"

#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "pictfilter/kelvutil.h"

namespace {

uint64_t StartOf(const PictReader *reader) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(reader->startHigh)) << 32) | reader->startLow;
}

void SetStart(PictReader *reader, uint64_t start) {
  reader->startLow = static_cast<uint32_t>(start);
  reader->startHigh = static_cast<int32_t>(static_cast<uint32_t>(start >> 32));
}

// Moves inside the loaded buffer when the target lies there.
bool SeekInsideBuffer(PictReader *reader, uint64_t target) {
  // The buffer covers start up to, but not including, start + loaded, so a target just past the
  // last byte is not inside, and an empty buffer holds no target. With start 2048 and loaded 2048,
  // target 3000 gives into 952 and unread 1096, and ReaderPosition again yields 2048 + 2048 - 1096
  // = 3000.
  uint64_t start = StartOf(reader);
  if (target < start || target - start >= reader->loaded) return false;
  uint32_t into = static_cast<uint32_t>(target - start);
  reader->unread = static_cast<int32_t>(reader->loaded - into);
  reader->cursor = reader->buffer + into;
  return true;
}

uint32_t BufferSizeFromOption() {
  // Zeroed so that bytes a short answer leaves unwritten count as 0 in the little-endian value
  // below.
  unsigned char answer[16] = {};
  uint32_t size = sizeof answer;
  if (KvQueryOption(KV_OPTION_READ_BUFFER_KIB, answer, &size) != 0) return kDefaultReaderBufferSize;
  uint32_t kib = static_cast<uint32_t>(answer[0]) | (static_cast<uint32_t>(answer[1]) << 8) |
                 (static_cast<uint32_t>(answer[2]) << 16) | (static_cast<uint32_t>(answer[3]) << 24);
  // A buffer of no bytes could never be refilled, and one beyond 64 MiB is
  // not a size anyone means; both fall back to the default.
  if (kib == 0 || kib > 65536) return kDefaultReaderBufferSize;
  // The limit of 65536 above keeps this product at 67108864 or less, well within 32 bits.
  return kib * 1024;
}

} // namespace

// Reads nothing yet: the zeroed record has unread 0, so the first ReadByte takes it to -1 and goes
// through ReadByteSlow to the first refill.
PictReader *CreateReader(HostFile *file) {
  uint32_t size = BufferSizeFromOption();
  HANDLE heap = GetProcessHeap();
  auto *reader = static_cast<PictReader *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PictReader)));
  if (!reader) return nullptr;
  auto *buffer = static_cast<uint8_t *>(HeapAlloc(heap, 0, size));
  if (!buffer) {
    HeapFree(heap, 0, reader);
    return nullptr;
  }
  reader->self = reader;
  reader->buffer = buffer;
  reader->size = size;
  reader->file = file;
  reader->cursor = buffer;
  return reader;
}

void DestroyReader(PictReader *reader) {
  HANDLE heap = GetProcessHeap();
  if (reader->buffer) HeapFree(heap, 0, reader->buffer);
  HeapFree(heap, 0, reader->self);
}

int32_t RefillReader(PictReader *reader) {
  HostFile *file = reader->file;
  bool use64 = file->query && file->query(file, PF_QUERY_64BIT, 0) == 0 && file->seek64 && file->tell64;
  // The next buffer starts where the last one ended. After a seek outside the buffer loaded is 0,
  // so the start stays at the seek's target.
  SetStart(reader, StartOf(reader) + reader->loaded);
  bool positioned = true;
  if (use64) {
    uint64_t hostPosition = 0;
    file->tell64(file, &hostPosition);
    if (hostPosition != StartOf(reader) &&
        file->seek64(file, PF_SEEK_SET, reader->startLow, reader->startHigh) != 0)
      positioned = false;
  } else {
    uint32_t hostPosition = 0;
    if (file->tell) file->tell(file, &hostPosition);
    if ((hostPosition != reader->startLow || reader->startHigh != 0) &&
        (!file->seek || file->seek(file, PF_SEEK_SET, static_cast<int32_t>(reader->startLow)) != 0))
      positioned = false;
  }
  // Cleared before the read, so a refused seek or a failed read ends up in the same branch as the
  // end of the data.
  reader->loaded = 0;
  if (positioned && file->read) {
    uint32_t got = 0;
    if (file->read(file, reader->buffer, reader->size, &got) == 0)
      reader->loaded = got > reader->size ? reader->size : got; // never trust a count beyond the buffer
  }
  // The first byte is handed back as the result and so already counts as taken: the cursor starts
  // at 1 and unread at loaded - 1.
  reader->cursor = reader->buffer + 1;
  if (reader->loaded == 0) {
    // Undoes the -1 left by ReadByte. Otherwise ReaderPosition would run one byte past the end.
    reader->unread = 0;
    reader->cursor = reader->buffer;
    return -1;
  }
  reader->unread = static_cast<int32_t>(reader->loaded - 1);
  return reader->buffer[0];
}

uint8_t ReadByteSlow(PictInstance *inst) {
  int32_t byte = RefillReader(inst->state.reader);
  if (byte < 0) {
    // SendPalette compares this count with an earlier value to notice that the data ran out. Each
    // further read at the end comes through here and raises it again.
    inst->state.endOfDataReports++;
    SoAbort(inst, SO_ABORT_DATA_END);
    return 0;
  }
  return static_cast<uint8_t>(byte);
}

int32_t SeekReader(PictReader *reader, int32_t offset, int32_t whence) {
  HostFile *file = reader->file;
  if (whence == PF_SEEK_CUR) {
    // Relative to the bytes taken, not to the host's own position, which a refill leaves behind
    // the whole buffer.
    offset = static_cast<int32_t>(static_cast<uint32_t>(offset) + ReaderPosition(reader));
  } else if (whence == PF_SEEK_END) {
    uint32_t position = 0;
    if (!file->seek || file->seek(file, PF_SEEK_END, offset) != 0) return -1;
    if (!file->tell || file->tell(file, &position) != 0) return -1;
    offset = static_cast<int32_t>(position);
  }
  uint64_t target = static_cast<uint64_t>(static_cast<int64_t>(offset));
  if (SeekInsideBuffer(reader, target)) return 0;
  reader->loaded = 0;
  reader->unread = 0;
  reader->cursor = reader->buffer;
  int32_t moved = file->seek ? file->seek(file, PF_SEEK_SET, offset) : -1;
  // Set even when the host refused: ReaderPosition then reports the target, and the next refill
  // tries the seek again if the host stands elsewhere.
  SetStart(reader, target);
  return moved == 0 ? 0 : -1;
}
