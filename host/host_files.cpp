// Host files over memory, over a file on disk and over a range of another.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "pfhost.h"

namespace pfhost {

namespace {

// Moves a 64-bit position by whence; false for a position outside [0, size]
// is not refused: a position beyond the end simply reads nothing.
bool Reposition(uint64_t *position, uint64_t size, int32_t whence, int64_t offset) {
  // An unknown whence also lands on `size` here, but the next line refuses it before the base is
  // used.
  int64_t base = whence == PF_SEEK_SET ? 0 : whence == PF_SEEK_CUR ? static_cast<int64_t>(*position)
                                                                   : static_cast<int64_t>(size);
  if (whence != PF_SEEK_SET && whence != PF_SEEK_CUR && whence != PF_SEEK_END) return false;
  int64_t target = base + offset;
  // With size 100 and PF_SEEK_END, an offset of -20 gives 80, while -120 gives -20 and fails with
  // *position unchanged.
  if (target < 0) return false;
  *position = static_cast<uint64_t>(target);
  return true;
}

// Fills the operations this host has no use for, so that calling one yields -1 instead of a jump
// through a null pointer.
int32_t Unused(HostFile *) { return -1; }

// --- memory ---
MemoryFile *Mem(HostFile *file) { return reinterpret_cast<MemoryFile *>(file); }

// Hands out the smallest of the wanted count, maxReadChunk (0 means no cap) and the bytes left. At
// position 90 of 100, with 64 wanted and a cap of 16, that is 10. The end is reported as success
// with *got at 0.
int32_t MemRead(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got) {
  MemoryFile *m = Mem(file);
  m->counters.reads++;
  // A seek may have gone beyond the end, where the plain subtraction would wrap to a huge unsigned
  // count.
  uint64_t left = m->position < m->data.size() ? m->data.size() - m->position : 0;
  uint64_t n = wanted;
  if (m->maxReadChunk && n > m->maxReadChunk) n = m->maxReadChunk;
  if (n > left) n = left;
  if (n) std::memcpy(buffer, m->data.data() + m->position, n);
  m->position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}
int32_t MemSeek(HostFile *file, int32_t whence, int32_t offset) {
  MemoryFile *m = Mem(file);
  m->counters.seeks++;
  // Counted above even when refused, so the counters show attempts, not successes.
  if (m->refuseSeeks) return -1;
  return Reposition(&m->position, m->data.size(), whence, offset) ? 0 : -1;
}
int32_t MemTell(HostFile *file, uint32_t *position) {
  MemoryFile *m = Mem(file);
  m->counters.tells++;
  if (m->refuseTells) return -1;
  *position = static_cast<uint32_t>(m->position);
  return 0;
}
int32_t MemQuery(HostFile *file, int32_t, int32_t) {
  MemoryFile *m = Mem(file);
  m->counters.queries++;
  return m->queryAnswer;
}
int32_t MemSeek64(HostFile *file, int32_t whence, uint32_t low, int32_t high) {
  MemoryFile *m = Mem(file);
  m->counters.seek64s++;
  if (m->refuseSeeks) return -1;
  // Joins the two halves into one signed offset: high -1 with low 0xFFFFFFFE is -2, high 1 with
  // low 0 is 4294967296.
  int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return Reposition(&m->position, m->data.size(), whence, offset) ? 0 : -1;
}
int32_t MemTell64(HostFile *file, uint64_t *position) {
  MemoryFile *m = Mem(file);
  m->counters.tell64s++;
  if (m->refuseTells) return -1;
  *position = m->position;
  return 0;
}

// --- disk ---
DiskFile *Disk(HostFile *file) { return reinterpret_cast<DiskFile *>(file); }

int32_t DiskRead(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got) {
  DiskFile *d = Disk(file);
  d->counters.reads++;
  uint32_t total = 0;
  // os::Read may deliver less than asked, so the loop goes on until the request is filled or the
  // file ends.
  while (total < wanted) {
    int64_t n = os::Read(d->fd, static_cast<char *>(buffer) + total, wanted - total);
    if (n < 0) {
      *got = total;
      // Bytes already read are delivered as a success; the error is reported only when there are
      // none.
      return total ? 0 : -1;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  *got = total;
  return 0;
}
// Translates whence to the system's constants and refuses an unknown one before the descriptor
// moves. The position lives in the descriptor, not in the DiskFile.
int32_t DiskSeekTo(DiskFile *d, int32_t whence, int64_t offset) {
  int how = whence == PF_SEEK_SET ? SEEK_SET : whence == PF_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (whence != PF_SEEK_SET && whence != PF_SEEK_CUR && whence != PF_SEEK_END) return -1;
  return os::Seek(d->fd, offset, how) < 0 ? -1 : 0;
}
int32_t DiskSeek(HostFile *file, int32_t whence, int32_t offset) {
  Disk(file)->counters.seeks++;
  return DiskSeekTo(Disk(file), whence, offset);
}
int32_t DiskTell(HostFile *file, uint32_t *position) {
  DiskFile *d = Disk(file);
  d->counters.tells++;
  // Moving by zero from the current place reports the position without changing it.
  int64_t at = os::Seek(d->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  *position = static_cast<uint32_t>(at);
  return 0;
}
int32_t DiskQuery(HostFile *file, int32_t, int32_t) {
  Disk(file)->counters.queries++;
  return 0;
}
int32_t DiskSeek64(HostFile *file, int32_t whence, uint32_t low, int32_t high) {
  Disk(file)->counters.seek64s++;
  int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return DiskSeekTo(Disk(file), whence, offset);
}
int32_t DiskTell64(HostFile *file, uint64_t *position) {
  DiskFile *d = Disk(file);
  d->counters.tell64s++;
  int64_t at = os::Seek(d->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  *position = static_cast<uint64_t>(at);
  return 0;
}

// --- range ---
RangeFile *Range(HostFile *file) { return reinterpret_cast<RangeFile *>(file); }

// The 64-bit seek is used only if the base has one and answers the query with 0. Otherwise the
// target must fit a signed 32-bit offset, so 0x80000000 is refused.
bool BaseSeek(HostFile *base, uint64_t to) {
  if (base->seek64 && base->query && base->query(base, PF_QUERY_64BIT, 0) == 0)
    return base->seek64(base, PF_SEEK_SET, static_cast<uint32_t>(to), static_cast<int32_t>(to >> 32)) == 0;
  if (to > 0x7FFFFFFF) return false;
  return base->seek(base, PF_SEEK_SET, static_cast<int32_t>(to)) == 0;
}
// The range keeps its own position and seeks the base before each read, so other users of the base
// may move it in between. With start 1000, length 50 and position 40, a request for 64 bytes
// becomes 10 bytes read from 1040.
int32_t RangeRead(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got) {
  RangeFile *r = Range(file);
  r->counters.reads++;
  *got = 0;
  uint64_t left = r->position < r->length ? r->length - r->position : 0;
  uint32_t n = static_cast<uint32_t>(wanted < left ? wanted : left);
  if (n == 0) return 0;
  if (!BaseSeek(r->base, r->start + r->position)) return -1;
  uint32_t read = 0;
  int32_t result = r->base->read(r->base, buffer, n, &read);
  // A base that claims more than it was asked for must not push the position past the bytes
  // requested.
  if (read > n) read = n;
  r->position += read;
  *got = read;
  return result;
}
int32_t RangeSeek(HostFile *file, int32_t whence, int32_t offset) {
  RangeFile *r = Range(file);
  r->counters.seeks++;
  return Reposition(&r->position, r->length, whence, offset) ? 0 : -1;
}
int32_t RangeTell(HostFile *file, uint32_t *position) {
  RangeFile *r = Range(file);
  r->counters.tells++;
  *position = static_cast<uint32_t>(r->position);
  return 0;
}
// Answers 0 whatever the base can do: seeks here only move the range's own position, and BaseSeek
// tests the base's ability when a read comes.
int32_t RangeQuery(HostFile *file, int32_t, int32_t) {
  Range(file)->counters.queries++;
  return 0;
}
int32_t RangeSeek64(HostFile *file, int32_t whence, uint32_t low, int32_t high) {
  RangeFile *r = Range(file);
  r->counters.seek64s++;
  int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return Reposition(&r->position, r->length, whence, offset) ? 0 : -1;
}
int32_t RangeTell64(HostFile *file, uint64_t *position) {
  RangeFile *r = Range(file);
  r->counters.tell64s++;
  *position = r->position;
  return 0;
}

HostFile Ops(HostFileReadFn read, HostFileSeekFn seek, HostFileTellFn tell, HostFileQueryFn query,
             HostFileSeek64Fn seek64, HostFileTell64Fn tell64) {
  HostFile ops{};
  ops.op0 = Unused;
  ops.read = read;
  ops.op2 = Unused;
  ops.seek = seek;
  ops.tell = tell;
  ops.query = query;
  ops.op6 = Unused;
  ops.seek64 = seek64;
  ops.tell64 = tell64;
  return ops;
}

} // namespace

// Mem casts the HostFile address straight to a MemoryFile, so `ops` has to stay at the very start
// of the object. The same holds for DiskFile and RangeFile.
MemoryFile::MemoryFile(std::vector<uint8_t> bytes, bool with64BitOps)
    : ops(Ops(MemRead, MemSeek, MemTell, MemQuery, MemSeek64, MemTell64)), data(std::move(bytes)) {
  if (!with64BitOps) Remove64BitOps();
}

// With seek64 null, BaseSeek falls back to the 32-bit seek for a range over this file.
void MemoryFile::Remove64BitOps() {
  ops.seek64 = nullptr;
  ops.tell64 = nullptr;
}

// The returned object owns the descriptor and closes it in its destructor. On failure the result
// is null and os::OpenForReading has written the message.
std::unique_ptr<DiskFile> DiskFile::Open(const std::string &path, std::string *error) {
  int fd = os::OpenForReading(path, error);
  if (fd < 0) return nullptr;
  auto disk = std::unique_ptr<DiskFile>(new DiskFile());
  disk->ops = Ops(DiskRead, DiskSeek, DiskTell, DiskQuery, DiskSeek64, DiskTell64);
  disk->fd = fd;
  return disk;
}

DiskFile::~DiskFile() {
  if (fd >= 0) os::Close(fd);
}

// An empty file and a failed size query both give 0.
uint64_t DiskFile::Size() const {
  int64_t size = os::FileSize(fd);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The base is only pointed to, so it must outlive the range. The bounds are not compared with the
// base's size; a range reaching past its end simply gets short reads.
RangeFile::RangeFile(HostFile *baseFile, uint64_t rangeStart, uint64_t rangeLength)
    : ops(Ops(RangeRead, RangeSeek, RangeTell, RangeQuery, RangeSeek64, RangeTell64)), base(baseFile),
      start(rangeStart), length(rangeLength) {}

// If the open fails, *bytes is left as it was; if a later read fails, it holds the part read up to
// then.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  auto disk = DiskFile::Open(path, error);
  if (!disk) return false;
  bytes->clear();
  uint8_t chunk[65536];
  for (;;) {
    int64_t n = os::Read(disk->fd, chunk, sizeof chunk);
    if (n < 0) {
      if (error) *error = path + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  return true;
}

} // namespace pfhost
