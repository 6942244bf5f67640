// The rows of a bitmap section: each VwStreamRead reads pixel rows in the
// format the section start settled, sends each as a scan line, and asks the
// host after every row whether to go on.
#include <cstring>

#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "raster/raster.h"
#include "reader/reader.h"

namespace {

enum RowFormat : uint16_t {
  kPackedBytes = 0,
  kUnpacked = 1,
  kThreeBytePixels = 2,
  kPacked16BitPixels = 3,
  kPackedPlanes = 4,
};

// Two-bit pixels widened to four bits: each input byte gives two bytes.
struct WideningTable {
  uint8_t pairs[256][2];
  constexpr WideningTable() : pairs{} {
    for (int byte = 0; byte < 256; ++byte) {
      pairs[byte][0] = static_cast<uint8_t>(((byte >> 2) & 0x30) | ((byte >> 4) & 0x03));
      pairs[byte][1] = static_cast<uint8_t>(((byte << 2) & 0x30) | (byte & 0x03));
    }
  }
};
constexpr WideningTable kWidening;

// One row being assembled in rowBuffer. Every store is checked against the
// buffer's size: a row never writes outside it, whatever the record says.
// Stores past the end are dropped, and since the position never moves back,
// a run of stores keeps exactly its part that still fits.
//
// Once a read of the row has found the end of the data, the row reads no
// further: that one report stands for the whole rest of the row, which is
// zeros (unpacked rows) or what the previous row left (packed rows). A
// record cut short thus costs one report per missing row, not one per
// missing byte, which for a header claiming 65535 rows of 32766 bytes would
// be two thousand million host calls.
struct RowSink {
  PictInstance *inst;
  uint8_t *buffer;
  uint32_t size;
  uint32_t next; // next free position
  bool widenTwoBit;
  uint32_t reportsAtRowStart;

  bool DataEnded() const { return State(inst).endOfDataReports != reportsAtRowStart; }
  // Zeros for the rest of an unpacked row: `units` more stores of
  // `bytesPerUnit` bytes each that will never be read.
  void ZeroRest(uint64_t units, uint32_t bytesPerUnit) {
    uint64_t end = next + units * bytesPerUnit;
    if (end > size) end = size;
    if (end > next) std::memset(buffer + next, 0, static_cast<size_t>(end - next));
    next = static_cast<uint32_t>(end);
  }

  // How many of n stores of `width` bytes each still fit.
  uint32_t Fitting(uint32_t n, uint32_t width) const {
    if (next >= size) return 0;
    uint32_t room = (size - next) / width;
    return n < room ? n : room;
  }

  void StoreByte(uint8_t byte) {
    if (widenTwoBit) {
      if (next + 1 < size) {
        buffer[next] = kWidening.pairs[byte][0];
        buffer[next + 1] = kWidening.pairs[byte][1];
        next += 2;
      }
      return;
    }
    if (next < size) buffer[next++] = byte;
  }
  void StoreBytes(const uint8_t *bytes, uint32_t n) {
    if (widenTwoBit) {
      uint32_t k = Fitting(n, 2);
      uint8_t *out = buffer + next;
      for (uint32_t i = 0; i < k; ++i) {
        out[2 * i] = kWidening.pairs[bytes[i]][0];
        out[2 * i + 1] = kWidening.pairs[bytes[i]][1];
      }
      next += 2 * k;
      return;
    }
    uint32_t k = Fitting(n, 1);
    std::memcpy(buffer + next, bytes, k);
    next += k;
  }
  void StoreRepeat(uint8_t byte, uint32_t n) {
    if (widenTwoBit) {
      uint32_t k = Fitting(n, 2);
      uint8_t *out = buffer + next;
      for (uint32_t i = 0; i < k; ++i) {
        out[2 * i] = kWidening.pairs[byte][0];
        out[2 * i + 1] = kWidening.pairs[byte][1];
      }
      next += 2 * k;
      return;
    }
    uint32_t k = Fitting(n, 1);
    std::memset(buffer + next, byte, k);
    next += k;
  }
  void StoreRgb(uint8_t red, uint8_t green, uint8_t blue) {
    if (next + 2 < size) {
      buffer[next] = red;
      buffer[next + 1] = green;
      buffer[next + 2] = blue;
      next += 3;
    }
  }
};

// The bytes taken from the component planes of a row, in the order read,
// before they are spread over the row. Bytes beyond the last colour plane are
// read and dropped.
struct PlaneBytes {
  uint8_t *bytes;
  uint32_t capacity; // the bytes that fill every plane
  uint32_t taken;

  void StoreBytes(const uint8_t *from, uint32_t n) {
    uint32_t k = capacity - taken < n ? capacity - taken : n;
    std::memcpy(bytes + taken, from, k);
    taken += k;
  }
  void StoreRepeat(uint8_t byte, uint32_t n) {
    uint32_t k = capacity - taken < n ? capacity - taken : n;
    std::memset(bytes + taken, byte, k);
    taken += k;
  }
  void StoreByte(uint8_t byte) {
    if (taken < capacity) bytes[taken++] = byte;
  }
};

// A packed row's byte count: a word when rows are wider than 250 bytes,
// else a byte; taken as a signed 16-bit value.
int32_t ReadPackedCount(PictInstance *inst) {
  uint16_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  return static_cast<int16_t>(rowBytes > 250 ? ReadWord(inst) : ReadByte(inst));
}

// PackBits over bytes, the flag that uses up the count not acted on. A
// literal that lies whole in the reader's buffer is copied from there; one
// that reaches past it is read byte by byte, so refills and the end of the
// data fall exactly where single reads would meet them.
template <typename Sink> void DecodePackedBytes(PictInstance *inst, const RowSink &row, Sink &sink) {
  PictReader *reader = inst->state.reader;
  int32_t count = ReadPackedCount(inst);
  while (count > 0 && !row.DataEnded()) {
    int8_t flag = static_cast<int8_t>(ReadByte(inst));
    if (--count == 0) break; // a flag that uses up the count is not acted on
    if (flag >= 0) {
      uint32_t n = static_cast<uint32_t>(flag) + 1;
      count -= static_cast<int32_t>(n);
      if (ReaderBuffered(reader) >= n) {
        sink.StoreBytes(ReaderTake(reader, n), n);
      } else {
        for (uint32_t i = 0; i < n && !row.DataEnded(); ++i) sink.StoreByte(ReadByte(inst));
      }
    } else if (flag != -128) {
      count -= 1;
      uint8_t byte = ReadByte(inst);
      sink.StoreRepeat(byte, static_cast<uint32_t>(1 - flag));
    }
  }
}

void ReadPackedBytesRow(PictInstance *inst, RowSink &sink) { DecodePackedBytes(inst, sink, sink); }

void ReadUnpackedRow(PictInstance *inst, RowSink &sink) {
  PictReader *reader = inst->state.reader;
  uint32_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  uint32_t i = 0;
  while (i < rowBytes) {
    uint32_t buffered = ReaderBuffered(reader);
    if (buffered > 0) {
      uint32_t n = buffered < rowBytes - i ? buffered : rowBytes - i;
      sink.StoreBytes(ReaderTake(reader, n), n);
      i += n;
      continue;
    }
    uint8_t byte = ReadByte(inst); // refills, or finds the end of the data
    if (sink.DataEnded()) {
      sink.ZeroRest(rowBytes - i, sink.widenTwoBit ? 2 : 1);
      return;
    }
    sink.StoreByte(byte);
    ++i;
  }
}

void ReadThreeBytePixelRow(PictInstance *inst, RowSink &sink) {
  PictReader *reader = inst->state.reader;
  uint16_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  uint32_t pixels = rowBytes == 0 ? 0 : (rowBytes - 1u) / 3 + 1;
  uint32_t i = 0;
  while (i < pixels) {
    uint32_t whole = ReaderBuffered(reader) / 3;
    if (whole > 0) {
      uint32_t n = whole < pixels - i ? whole : pixels - i;
      const uint8_t *from = ReaderTake(reader, 3 * n);
      uint32_t k = sink.Fitting(n, 3);
      std::memcpy(sink.buffer + sink.next, from, 3 * k);
      sink.next += 3 * k;
      i += n;
      continue;
    }
    uint8_t red = ReadByte(inst);
    uint8_t green = sink.DataEnded() ? 0 : ReadByte(inst);
    uint8_t blue = sink.DataEnded() ? 0 : ReadByte(inst);
    if (sink.DataEnded()) {
      sink.ZeroRest(pixels - i, 3);
      return;
    }
    sink.StoreRgb(red, green, blue);
    ++i;
  }
}

// A 5-5-5 pixel as three bytes; bit 15 carries nothing.
void Store16BitPixel(RowSink &sink, uint16_t pixel) {
  sink.StoreRgb(static_cast<uint8_t>(((pixel >> 10) & 0x1F) << 3), static_cast<uint8_t>(((pixel >> 5) & 0x1F) << 3),
                static_cast<uint8_t>((pixel & 0x1F) << 3));
}

void ReadPacked16BitRow(PictInstance *inst, RowSink &sink) {
  PictReader *reader = inst->state.reader;
  int32_t count = ReadPackedCount(inst);
  while (count > 0 && !sink.DataEnded()) {
    int8_t flag = static_cast<int8_t>(ReadByte(inst));
    count -= 1; // here a flag that uses up the count is still acted on
    if (flag >= 0) {
      uint32_t n = static_cast<uint32_t>(flag) + 1;
      count -= static_cast<int32_t>(2 * n);
      if (ReaderBuffered(reader) >= 2 * n) {
        const uint8_t *from = ReaderTake(reader, 2 * n);
        uint32_t k = sink.Fitting(n, 3);
        for (uint32_t i = 0; i < k; ++i)
          Store16BitPixel(sink, static_cast<uint16_t>((from[2 * i] << 8) | from[2 * i + 1]));
      } else {
        for (uint32_t i = 0; i < n && !sink.DataEnded(); ++i) Store16BitPixel(sink, ReadWord(inst));
      }
    } else if (flag != -128) {
      count -= 2;
      uint16_t pixel = ReadWord(inst);
      uint32_t k = sink.Fitting(static_cast<uint32_t>(1 - flag), 3);
      for (uint32_t i = 0; i < k; ++i) Store16BitPixel(sink, pixel);
    }
  }
}

// The component planes of a row: each plane fills every third byte from its
// start until it reaches the output length L, three quarters of the row
// bytes. With four components the first (alpha) plane is written at the red
// positions and then written over by red.
struct PlaneLayout {
  uint32_t length;   // L
  uint32_t starts[4];
  uint32_t counts[4];
  uint32_t planes;
  uint32_t total;    // the bytes that fill every plane
};

PlaneLayout LayoutPlanes(const BitmapDescription &bitmap) {
  PlaneLayout layout{};
  layout.length = (static_cast<uint32_t>(bitmap.bitmapRowBytes) * 3) / 4;
  static constexpr uint32_t kWithAlpha[] = {0, 0, 1, 2};
  static constexpr uint32_t kColourOnly[] = {0, 1, 2};
  bool alpha = bitmap.bitmapCmpCount == 4;
  layout.planes = alpha ? 4 : 3;
  for (uint32_t j = 0; j < layout.planes; ++j) {
    uint32_t start = alpha ? kWithAlpha[j] : kColourOnly[j];
    layout.starts[j] = start;
    // A plane takes at least one byte, then one per three positions up to L.
    layout.counts[j] = layout.length > start ? (layout.length - start + 2) / 3 : 1;
    layout.total += layout.counts[j];
  }
  return layout;
}

uint32_t PlaneScratchSize(const BitmapDescription &bitmap) { return LayoutPlanes(bitmap).total; }

void ReadPackedPlanesRow(PictInstance *inst, RowSink &sink, uint8_t *scratch) {
  PlaneLayout layout = LayoutPlanes(State(inst).bitmap);
  // A literal or repeat is read whole, also when the third plane fills up
  // inside it, so that the row's byte count stays in step with the data.
  PlaneBytes planeBytes{scratch, layout.total, 0};
  DecodePackedBytes(inst, sink, planeBytes);
  // A whole row of three equal colour planes (the usual case) is
  // interleaved in one pass; an alpha plane before them is written over
  // entirely, so it is skipped.
  uint32_t colour = layout.planes - 3;
  uint32_t n = layout.counts[colour];
  if (planeBytes.taken == layout.total && layout.counts[colour + 1] == n && layout.counts[colour + 2] == n &&
      layout.starts[colour] == 0 && 3 * static_cast<uint64_t>(n) <= sink.size &&
      (colour == 0 || layout.counts[0] == n)) {
    const uint8_t *red = scratch + layout.total - 3 * n, *green = red + n, *blue = green + n;
    uint8_t *out = sink.buffer;
    for (uint32_t k = 0; k < n; ++k) {
      out[3 * k] = red[k];
      out[3 * k + 1] = green[k];
      out[3 * k + 2] = blue[k];
    }
    return;
  }
  // Otherwise spread the planes over the row in the order they came, each
  // one's bytes three positions apart; a short row fills only the planes it
  // reached.
  const uint8_t *from = scratch;
  uint32_t left = planeBytes.taken;
  for (uint32_t j = 0; j < layout.planes && left > 0; ++j) {
    uint32_t n = layout.counts[j] < left ? layout.counts[j] : left;
    uint32_t at = layout.starts[j];
    uint32_t fit = at < sink.size ? (sink.size - at + 2) / 3 : 0;
    if (fit > n) fit = n;
    uint8_t *out = sink.buffer + at;
    for (uint32_t k = 0; k < fit; ++k) out[3 * k] = from[k];
    from += n;
    left -= n;
  }
}

void ReadRow(PictInstance *inst, RowSink &sink, uint8_t *scratch) {
  switch (State(inst).bitmap.bitmapPackType) {
  case kPackedBytes: ReadPackedBytesRow(inst, sink); break;
  case kUnpacked: ReadUnpackedRow(inst, sink); break;
  case kThreeBytePixels: ReadThreeBytePixelRow(inst, sink); break;
  case kPacked16BitPixels: ReadPacked16BitRow(inst, sink); break;
  case kPackedPlanes: ReadPackedPlanesRow(inst, sink, scratch); break;
  default: break;
  }
}

// The size of rowBuffer: room for three bytes a pixel and for a whole
// unpacked row, and never less than the scan line the bitmap header told the
// host to take from it.
uint64_t RowBufferSize(PictInstance *inst) {
  const PictState &state = State(inst);
  const int32_t *b = state.bitmap.bitmapBounds;
  int64_t width = static_cast<int64_t>(b[2]) - b[0];
  if (width < 0) width = -width;
  uint64_t size = static_cast<uint64_t>(width) * 3;
  if (state.bitmap.bitmapRowBytes > size) size = state.bitmap.bitmapRowBytes;
  int64_t announcedWidth = state.bitmapHeader.width < 0 ? 0 : state.bitmapHeader.width;
  int64_t announcedBits = state.bitmapHeader.bitsPerPixel < 0 ? 0 : state.bitmapHeader.bitsPerPixel;
  uint64_t announced = static_cast<uint64_t>((announcedWidth * announcedBits + 7) / 8);
  if (announced > size) size = announced;
  return size == 0 ? 1 : size;
}

} // namespace

void SendBitmapRows(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  if (save.bitmapRowsLeft == 0) return; // the section has sent its last row
  if (state.bitmap.bitmapPackType > kPackedPlanes) return; // no row format: nothing is sent
  uint64_t size = RowBufferSize(inst);
  // Component planes are gathered behind the row before they are spread
  // over it; the one block holds both.
  uint64_t scratchSize = state.bitmap.bitmapPackType == kPackedPlanes ? PlaneScratchSize(state.bitmap) : 0;
  HANDLE heap = GetProcessHeap();
  // A fresh buffer starts cleared, so the first row of a call shows no stale memory.
  auto *rowBuffer =
      static_cast<uint8_t *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, static_cast<size_t>(size + scratchSize)));
  if (!rowBuffer) return; // no row can be assembled: the call ends
  if (state.bitmap.bitmapPackType <= kPackedPlanes) {
    RowSink sink{inst, rowBuffer, static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), 0,
                 state.bitmap.bitmapPixelSize == 2, 0};
    for (;;) {
      sink.next = 0;
      sink.reportsAtRowStart = state.endOfDataReports;
      ReadRow(inst, sink, rowBuffer + size);
      SoScanLine(inst, rowBuffer);
      save.bitmapRowsLeft = static_cast<uint16_t>(save.bitmapRowsLeft - 1);
      bool last = save.bitmapRowsLeft == 0;
      uint16_t answer = SoBreak(inst, last ? SO_BREAK_END : SO_BREAK_ROW);
      // Behind the last row there is nothing more to send, whatever the answer.
      if (answer != 0 || last) break;
    }
  }
  HeapFree(heap, 0, rowBuffer);
}
