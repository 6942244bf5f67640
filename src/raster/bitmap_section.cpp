// The section start of a bitmap record (file ID 5015): the record is read up
// to its first byte of pixel data, the section is declared a bitmap section,
// and the bitmap header and, for a colour-table pixel map, the palette go to
// the host. The rows follow with each VwStreamRead.
#include "interface/routines.h"
#include "raster/raster.h"
#include "reader/reader.h"

namespace {

bool IsPatternOpcode(uint16_t opcode) { return opcode == 0x12 || opcode == 0x13 || opcode == 0x14; }
bool IsDirectOpcode(uint16_t opcode) { return opcode == 0x9A || opcode == 0x9B; }
bool IsTableOpcode(uint16_t opcode) {
  return opcode == 0x90 || opcode == 0x91 || opcode == 0x98 || opcode == 0x99 || IsPatternOpcode(opcode);
}
bool IsMaskedOpcode(uint16_t opcode) { return opcode == 0x91 || opcode == 0x99 || opcode == 0x9B; }

bool IsQuickDrawPixelSize(uint16_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// A pack type above those of the row formats: the rows send nothing.
constexpr uint16_t kNoRowsPackType = 0xFFFF;

void SendPalette(PictInstance *inst) {
  ReadLong(inst); // ctSeed
  ReadWord(inst); // ctFlags
  uint16_t entries = static_cast<uint16_t>(ReadWord(inst) + 1);
  SoPaletteBegin(inst);
  // Entries behind the end of the data go out black without being read: the
  // one report of the end stands for all of them.
  const uint32_t reports = State(inst).endOfDataReports;
  auto word = [&]() -> uint16_t { return State(inst).endOfDataReports != reports ? 0 : ReadWord(inst); };
  for (uint32_t i = 0; i < entries; ++i) {
    word(); // value
    uint16_t red = word();
    uint16_t green = word();
    uint16_t blue = word();
    SoPaletteEntry(inst, red >> 8, green >> 8, blue >> 8);
  }
  SoPaletteEnd(inst);
}

} // namespace

void StartBitmapSection(PictInstance *inst) {
  PictState &state = State(inst);
  BitmapDescription &bitmap = state.bitmap;
  BitmapHeaderRecord &header = state.bitmapHeader;
  header.size = sizeof(BitmapHeaderRecord);
  header.one7 = 1;
  header.one9 = 1;
  header.resolutionX = 72;
  header.resolutionY = 72;

  uint16_t opcode = state.version == 1 ? ReadByte(inst) : ReadWord(inst);
  state.currentOpcode = opcode;
  bitmap.bitmapPackType = 0;
  if (IsDirectOpcode(opcode)) ReadLong(inst); // baseAddr
  if (IsPatternOpcode(opcode)) {
    ReadWord(inst);     // patType
    SkipBytes(inst, 8); // pat1Data
  }

  uint16_t rowBytes = ReadWord(inst);
  bitmap.bitmapRowBytes = rowBytes & 0x7FFF;
  bool pixelMap = state.version == 2 && (rowBytes & 0x8000) != 0;
  ReadRect(inst, bitmap.bitmapBounds);
  int32_t bounds[4] = {bitmap.bitmapBounds[0], bitmap.bitmapBounds[1], bitmap.bitmapBounds[2],
                       bitmap.bitmapBounds[3]};
  if (pixelMap) {
    ReadWord(inst); // pmVersion
    bitmap.bitmapPackType = ReadWord(inst);
    SkipBytes(inst, 12); // packSize, hRes, vRes
    ReadWord(inst);      // pixelType
    bitmap.bitmapPixelSize = ReadWord(inst);
    bitmap.bitmapCmpCount = ReadWord(inst);
    SkipBytes(inst, 14); // cmpSize, planeBytes, pmTable, pmReserved
  }
  if (bitmap.bitmapPackType == 0 && bitmap.bitmapRowBytes < 8) bitmap.bitmapPackType = 1;

  if (IsTableOpcode(opcode)) {
    // QuickDraw pixels are 1, 2, 4, 8, 16 or 32 bits. A pixel map claiming any
    // other size announces scan lines no row could fill (up to megabytes
    // each): it keeps its header and palette but sends no rows, as a pack
    // type the rows do not know does.
    if (pixelMap && !IsQuickDrawPixelSize(bitmap.bitmapPixelSize)) bitmap.bitmapPackType = kNoRowsPackType;
    if (!pixelMap) {
      bitmap.bitmapPixelSize = 1;
      header.bitsPerPixel = 1;
      header.formatFlags = PF_BITMAP_FLAGS_ONE_BIT;
    } else {
      header.formatFlags = PF_BITMAP_FLAGS_INDEXED;
      // Two-bit pixels go out widened to four bits.
      header.bitsPerPixel = bitmap.bitmapPixelSize == 2 ? 4 : bitmap.bitmapPixelSize;
    }
  } else if (IsDirectOpcode(opcode)) {
    if (bitmap.bitmapPackType == 0) {
      if (bitmap.bitmapPixelSize == 16) bitmap.bitmapPackType = 3;
      else if (bitmap.bitmapPixelSize == 32) bitmap.bitmapPackType = 4;
    }
    header.bitsPerPixel = 24;
    header.formatFlags = PF_BITMAP_FLAGS_DIRECT;
    ReadRect(inst, bitmap.bitmapBounds); // srcRect sizes the image
  }

  const int32_t *b = bitmap.bitmapBounds;
  int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(b[2]) - static_cast<uint32_t>(b[0]));
  int32_t width = dx < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(dx)) : dx;
  int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(b[3]) - static_cast<uint32_t>(b[1]));
  uint16_t height = static_cast<uint16_t>(dy > 0 ? dy : -static_cast<int64_t>(dy));
  header.width = width;
  header.width2 = width;
  header.height = height;
  Save(inst).bitmapRowsLeft = height;
  if (height == 0 || width == 0) SoAbort(inst, SO_ABORT_DATA_END);

  SoSectionKind(inst, PF_SECTION_BITMAP);
  SoBitmapHeader(inst, &header);

  if (IsTableOpcode(opcode)) {
    if (pixelMap) SendPalette(inst);
    if (!IsPatternOpcode(opcode)) SkipBytes(inst, 8); // srcRect
  }
  if (!IsPatternOpcode(opcode)) {
    SkipBytes(inst, 8); // dstRect
    ReadWord(inst);     // mode
  }
  if (IsMaskedOpcode(opcode)) {
    // A region's size word counts itself.
    state.dataLength = ReadWord(inst);
    if (state.dataLength > 2) SkipForward(inst, state.dataLength - 2);
  }
  for (int i = 0; i < 4; ++i) bitmap.bitmapBounds[i] = bounds[i];
}
