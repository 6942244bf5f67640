// The rows of a bitmap section: each VwStreamRead reads pixel rows in the
// format the section start settled, sends each as a scan line, and asks the
// host after every row whether to go on.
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

// One row being assembled in rowBuffer. Every store is checked against the
// buffer's size: a row never writes outside it, whatever the record says.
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
    for (uint32_t at = next; at < end; ++at) buffer[at] = 0;
    next = static_cast<uint32_t>(end);
  }

  void StoreByte(uint8_t byte) {
    if (widenTwoBit) {
      if (next + 1 < size) {
        buffer[next] = static_cast<uint8_t>(((byte >> 2) & 0x30) | ((byte >> 4) & 0x03));
        buffer[next + 1] = static_cast<uint8_t>(((byte << 2) & 0x30) | (byte & 0x03));
        next += 2;
      }
      return;
    }
    if (next < size) buffer[next++] = byte;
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

// A packed row's byte count: a word when rows are wider than 250 bytes,
// else a byte; taken as a signed 16-bit value.
int32_t ReadPackedCount(PictInstance *inst) {
  uint16_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  return static_cast<int16_t>(rowBytes > 250 ? ReadWord(inst) : ReadByte(inst));
}

void ReadPackedBytesRow(PictInstance *inst, RowSink &sink) {
  int32_t count = ReadPackedCount(inst);
  while (count > 0 && !sink.DataEnded()) {
    int8_t flag = static_cast<int8_t>(ReadByte(inst));
    if (--count == 0) break; // a flag that uses up the count is not acted on
    if (flag >= 0) {
      count -= flag + 1;
      for (int i = 0; i <= flag && !sink.DataEnded(); ++i) sink.StoreByte(ReadByte(inst));
    } else if (flag != -128) {
      count -= 1;
      uint8_t byte = ReadByte(inst);
      for (int i = 0; i < 1 - flag; ++i) sink.StoreByte(byte);
    }
  }
}

void ReadUnpackedRow(PictInstance *inst, RowSink &sink) {
  uint16_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  for (uint32_t i = 0; i < rowBytes; ++i) {
    uint8_t byte = ReadByte(inst);
    if (sink.DataEnded()) {
      sink.ZeroRest(rowBytes - i, sink.widenTwoBit ? 2 : 1);
      return;
    }
    sink.StoreByte(byte);
  }
}

void ReadThreeBytePixelRow(PictInstance *inst, RowSink &sink) {
  uint16_t rowBytes = State(inst).bitmap.bitmapRowBytes;
  uint32_t pixels = rowBytes == 0 ? 0 : (rowBytes - 1u) / 3 + 1;
  for (uint32_t i = 0; i < pixels; ++i) {
    uint8_t red = ReadByte(inst);
    uint8_t green = sink.DataEnded() ? 0 : ReadByte(inst);
    uint8_t blue = sink.DataEnded() ? 0 : ReadByte(inst);
    if (sink.DataEnded()) {
      sink.ZeroRest(pixels - i, 3);
      return;
    }
    sink.StoreRgb(red, green, blue);
  }
}

// A 5-5-5 pixel as three bytes; bit 15 carries nothing.
void Store16BitPixel(RowSink &sink, uint16_t pixel) {
  sink.StoreRgb(static_cast<uint8_t>(((pixel >> 10) & 0x1F) << 3), static_cast<uint8_t>(((pixel >> 5) & 0x1F) << 3),
                static_cast<uint8_t>((pixel & 0x1F) << 3));
}

void ReadPacked16BitRow(PictInstance *inst, RowSink &sink) {
  int32_t count = ReadPackedCount(inst);
  while (count > 0 && !sink.DataEnded()) {
    int8_t flag = static_cast<int8_t>(ReadByte(inst));
    count -= 1; // here a flag that uses up the count is still acted on
    if (flag >= 0) {
      count -= 2 * (flag + 1);
      for (int i = 0; i <= flag && !sink.DataEnded(); ++i) Store16BitPixel(sink, ReadWord(inst));
    } else if (flag != -128) {
      count -= 2;
      uint16_t pixel = ReadWord(inst);
      for (int i = 0; i < 1 - flag; ++i) Store16BitPixel(sink, pixel);
    }
  }
}

// The component planes of a row: each plane fills every third byte from its
// start; with four components the first (alpha) plane is written over by red.
struct PlaneSink {
  RowSink &row;
  uint32_t length; // output length L: three quarters of the row bytes
  uint32_t q = 0;
  uint32_t nextStart = 1;
  bool discardFirst;
  bool complete = false; // the third colour plane is in

  void Take(uint8_t byte) {
    if (complete) return; // bytes behind the third colour plane are read and dropped
    if (q < row.size) row.buffer[q] = byte;
    q += 3;
    if (q < length) return;
    q = nextStart++;
    if (q > 2) {
      complete = true;
    } else if (discardFirst) {
      discardFirst = false;
      q = 0;
      nextStart = 1;
    }
  }
};

void ReadPackedPlanesRow(PictInstance *inst, RowSink &sink) {
  const BitmapDescription &bitmap = State(inst).bitmap;
  PlaneSink planes{sink, (static_cast<uint32_t>(bitmap.bitmapRowBytes) * 3) / 4, 0, 1, bitmap.bitmapCmpCount == 4,
                   false};
  int32_t count = ReadPackedCount(inst);
  while (count > 0 && !sink.DataEnded()) {
    int8_t flag = static_cast<int8_t>(ReadByte(inst));
    if (--count == 0) break;
    // A literal or repeat is read whole, also when the third plane fills up
    // inside it, so that the row's byte count stays in step with the data.
    if (flag >= 0) {
      count -= flag + 1;
      for (int i = 0; i <= flag && !sink.DataEnded(); ++i) planes.Take(ReadByte(inst));
    } else if (flag != -128) {
      count -= 1;
      uint8_t byte = ReadByte(inst);
      for (int i = 0; i < 1 - flag; ++i) planes.Take(byte);
    }
  }
}

void ReadRow(PictInstance *inst, RowSink &sink) {
  switch (State(inst).bitmap.bitmapPackType) {
  case kPackedBytes: ReadPackedBytesRow(inst, sink); break;
  case kUnpacked: ReadUnpackedRow(inst, sink); break;
  case kThreeBytePixels: ReadThreeBytePixelRow(inst, sink); break;
  case kPacked16BitPixels: ReadPacked16BitRow(inst, sink); break;
  case kPackedPlanes: ReadPackedPlanesRow(inst, sink); break;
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
  HANDLE heap = GetProcessHeap();
  // A fresh buffer starts cleared, so the first row of a call shows no stale memory.
  auto *rowBuffer = static_cast<uint8_t *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, static_cast<size_t>(size)));
  if (!rowBuffer) return; // no row can be assembled: the call ends
  if (state.bitmap.bitmapPackType <= kPackedPlanes) {
    RowSink sink{inst, rowBuffer, static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), 0,
                 state.bitmap.bitmapPixelSize == 2, 0};
    for (;;) {
      sink.next = 0;
      sink.reportsAtRowStart = state.endOfDataReports;
      ReadRow(inst, sink);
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
