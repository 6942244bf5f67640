// The six bitmap opcodes of a picture. The pixels are never decoded here:
// each record is walked from its opcode to the end of its pixel data and
// handed to the host as an embedded object of file type 5015, with the
// rectangle at which the drawing shows it.
#include <cstring>

#include "interface/routines.h"
#include "raster/raster.h"
#include "reader/reader.h"

void PutRecordLong(uint8_t *bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }

void FillEmbedHeader(EmbedHeaderRecord *header, int32_t width, int32_t height, uint32_t at136, uint32_t start,
                     uint32_t length) {
  std::memset(header, 0, sizeof *header);
  uint8_t *b = header->bytes;
  PutRecordLong(b, PF_EMBED_HEADER_OFF_SIZE, PF_EMBED_HEADER_SIZE);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_ONE, 1);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_FILE_TYPE, PF_FILE_BITMAP);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_HEIGHT, static_cast<uint32_t>(height));
  PutRecordLong(b, PF_EMBED_HEADER_OFF_WIDTH, static_cast<uint32_t>(width));
  PutRecordLong(b, PF_EMBED_HEADER_OFF_HEIGHT2, static_cast<uint32_t>(height));
  PutRecordLong(b, PF_EMBED_HEADER_OFF_WIDTH2, static_cast<uint32_t>(width));
  PutRecordLong(b, PF_EMBED_HEADER_OFF_FOUR1, at136);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_FOUR2, 4);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_START, start);
  PutRecordLong(b, PF_EMBED_HEADER_OFF_LENGTH, length);
}

void AnnounceEmbeddedObject(PictInstance *inst, uint32_t tag, const EmbedHeaderRecord &header) {
  uint32_t index = Save(inst).embedIndex;
  SoEmbedBegin(inst, tag, index);
  SoEmbedHeader(inst, &header);
  SoEmbedEnd(inst, tag, index);
}

void AnnouncePlacedObject(PictInstance *inst, uint32_t fileType, const int32_t dst[4], uint32_t start,
                          uint32_t length) {
  int32_t width = static_cast<int32_t>(static_cast<uint32_t>(dst[2]) - static_cast<uint32_t>(dst[0]));
  int32_t height = static_cast<int32_t>(static_cast<uint32_t>(dst[3]) - static_cast<uint32_t>(dst[1]));

  EmbedHeaderRecord header;
  FillEmbedHeader(&header, width, height, 4, start, length);
  PutRecordLong(header.bytes, PF_EMBED_HEADER_OFF_FILE_TYPE, fileType);
  EmbedPlacementRecord place;
  std::memset(&place, 0, sizeof place);
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_ONE, 1);
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_TWO, 2);
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_LEFT, static_cast<uint32_t>(dst[0]));
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_TOP, static_cast<uint32_t>(dst[1]));
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_WIDTH, static_cast<uint32_t>(width));
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_HEIGHT, static_cast<uint32_t>(height));
  PutRecordLong(place.bytes, PF_EMBED_PLACE_OFF_LAST, 1);

  uint32_t index = Save(inst).embedIndex;
  AnnounceEmbeddedObject(inst, PF_EMBED_TAG_BITMAP, header);
  SoEmbedPlace(inst, index, &place);
  Save(inst).embedIndex = index + 1;
}

bool SkipPixelRows(PictInstance *inst, uint32_t rows, uint16_t rowBytes, uint16_t packType, uint32_t limit) {
  if (packType == 1 || packType == 2) {
    SkipForward(inst, rows * rowBytes);
    return true;
  }
  for (uint32_t row = 0; row < rows; ++row) {
    uint32_t count = rowBytes > 250 ? ReadWord(inst) : ReadByte(inst);
    if (count > limit) return false;
    SkipForward(inst, count);
  }
  return true;
}

namespace {

constexpr uint32_t kOneBitSelfSized = 8; // rows narrower than this are never packed

// The record began one opcode back: a byte in version 1, a word in version 2.
uint32_t StepBackOverOpcode(PictInstance *inst) {
  SkipBytes(inst, State(inst).version == 1 ? -1 : -2);
  return CurrentPosition(inst);
}

bool IsPixelMap(PictInstance *inst, uint16_t rowBytes) { return State(inst).version == 2 && (rowBytes & 0x8000) != 0; }

// The largest byte count a packed row may claim. A pixel size of 0 gives no
// limit: the caller reports it and walks the rows by their own counts.
// Whatever the pixel size, a row that PackBits could not shrink still fits:
// it takes its rowBytes and one count byte for every run of up to 128 bytes.
// A 32-bit row may be packed one component plane at a time, each plane of
// width bytes in runs of its own: four planes of ceil(width / 128) counts
// each at worst, where width is rowBytes / 4.
uint32_t RowLimit(uint16_t rowBytes, uint16_t pixelSize) {
  if (pixelSize == 0) return kNoRowLimit;
  uint32_t bytes = rowBytes;
  uint32_t byPixels = static_cast<uint16_t>(((bytes * 8) / pixelSize) * 4);
  uint32_t counts = (bytes + 127) / 128;
  if (pixelSize == 32) {
    uint32_t planeCounts = 4 * ((bytes / 4 + 127) / 128);
    if (planeCounts > counts) counts = planeCounts;
  }
  uint32_t unshrunk = bytes + counts;
  return byPixels > unshrunk ? byPixels : unshrunk;
}

// The pixel data of the record being walked, by its description.
bool WalkPixelRows(PictInstance *inst, uint32_t rows, uint32_t limit) {
  const BitmapDescription &bitmap = State(inst).bitmap;
  return SkipPixelRows(inst, rows, bitmap.bitmapRowBytes, bitmap.bitmapPackType, limit);
}

// Announces the record that began at `start` as embedded object embedIndex,
// placed at the destination rectangle held in bitmapBounds.
void SendEmbeddedBitmap(PictInstance *inst, uint32_t start, uint32_t length) {
  AnnouncePlacedObject(inst, PF_FILE_BITMAP, State(inst).bitmap.bitmapBounds, start, length);
}

// BitsRect and PackBitsRect: the record is walked here, and a row count over
// the limit still sends the part walked.
void WalkRectRecord(PictInstance *inst) {
  PictState &state = State(inst);
  BitmapDescription &bitmap = state.bitmap;
  uint32_t start = StepBackOverOpcode(inst);
  ReadOpcode(inst);

  uint16_t rowBytes = ReadWord(inst);
  ReadRect(inst, bitmap.bitmapBounds);
  Save(inst).bitmapRowsLeft = static_cast<uint16_t>(bitmap.bitmapBounds[3] - bitmap.bitmapBounds[1]);
  bitmap.bitmapRowBytes = rowBytes & 0x3FFF;
  if (!IsPixelMap(inst, rowBytes)) {
    bitmap.bitmapPixelSize = 1;
    bitmap.bitmapPackType = 0;
    SkipBytes(inst, 8); // srcRect
    ReadRect(inst, bitmap.bitmapBounds);
    SkipBytes(inst, 2); // mode
  } else {
    SkipBytes(inst, 2); // pmVersion
    bitmap.bitmapPackType = ReadWord(inst);
    SkipBytes(inst, 14); // packSize, hRes, vRes, pixelType
    bitmap.bitmapPixelSize = ReadWord(inst);
    SkipBytes(inst, 22); // cmpCount, cmpSize, planeBytes, pmTable, pmReserved, ctSeed, ctFlags
    uint16_t ctSize = ReadWord(inst);
    SkipForward(inst, static_cast<uint32_t>(static_cast<uint16_t>(ctSize + 1)) * 8);
    SkipBytes(inst, 8); // srcRect
    ReadRect(inst, bitmap.bitmapBounds);
    SkipBytes(inst, 2); // mode
  }
  if (bitmap.bitmapRowBytes == 0) return;
  if (bitmap.bitmapRowBytes < kOneBitSelfSized) bitmap.bitmapPackType = 1;

  // The row count is bottom − top taken as an unsigned 16-bit number, as the
  // measure of the other four opcodes takes it: a bottom above the top gives
  // many rows, never none, so the pixel bytes are never read as opcodes.
  uint32_t rowCount = Save(inst).bitmapRowsLeft;
  if (bitmap.bitmapPackType != 1 && bitmap.bitmapPackType != 2 && bitmap.bitmapPixelSize == 0)
    SoAbort(inst, SO_ABORT_DATA_END);
  if (!WalkPixelRows(inst, rowCount, RowLimit(bitmap.bitmapRowBytes, bitmap.bitmapPixelSize)))
    state.pictureEnded = 1;
  SendEmbeddedBitmap(inst, start, CurrentPosition(inst) - start);
}

// BitsRgn, PackBitsRgn, DirectBitsRect and DirectBitsRgn: measured first;
// a record that ran past the data's end is not announced (unless the host
// asks for cut records).
void MeasureAndSend(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t start = StepBackOverOpcode(inst);
  state.dataLength = MeasureBitmapRecord(inst);
  if (CurrentPosition(inst) > state.endPosition && state.fileId != PF_FILE_PICT) {
    state.pictureEnded = 1;
    // A host that shows what arrived is given the record up to the data's
    // end, placed at its destination (a measure that failed on a row count
    // left the bounds there instead, and is not sent).
    if (HasExtension(inst, PF_EXT_CUT_BITMAPS) && state.dataLength != 0 && state.endPosition > start)
      SendEmbeddedBitmap(inst, start, state.endPosition - start);
    return;
  }
  SendEmbeddedBitmap(inst, start, state.dataLength);
}

} // namespace

uint32_t MeasureBitmapRecord(PictInstance *inst) {
  PictState &state = State(inst);
  BitmapDescription &bitmap = state.bitmap;
  uint32_t start = CurrentPosition(inst);
  state.currentOpcode = ReadOpcode(inst);
  uint16_t opcode = state.currentOpcode;
  bitmap.bitmapPackType = 0;
  bitmap.bitmapPixelSize = 1;
  bool direct = opcode == 0x9A || opcode == 0x9B;
  bool masked = opcode == 0x91 || opcode == 0x99 || opcode == 0x9B;

  if (direct) SkipBytes(inst, 4); // baseAddr
  uint16_t rowBytes = ReadWord(inst);
  bitmap.bitmapRowBytes = rowBytes & 0x7FFF;
  ReadRect(inst, bitmap.bitmapBounds);
  if (IsPixelMap(inst, rowBytes)) {
    ReadWord(inst); // pmVersion
    bitmap.bitmapPackType = ReadWord(inst);
    SkipBytes(inst, 14); // packSize, hRes, vRes, pixelType
    bitmap.bitmapPixelSize = ReadWord(inst);
    SkipBytes(inst, 16); // cmpCount, cmpSize, planeBytes, pmTable, pmReserved
    if (!direct) {
      SkipBytes(inst, 6); // ctSeed, ctFlags
      uint16_t ctSize = ReadWord(inst);
      SkipForward(inst, static_cast<uint32_t>(static_cast<uint16_t>(ctSize + 1)) * 8);
    }
  }
  SkipBytes(inst, 8); // srcRect
  int32_t destination[4];
  ReadRect(inst, destination);
  SkipBytes(inst, 2); // mode

  Save(inst).bitmapRowsLeft = static_cast<uint16_t>(bitmap.bitmapBounds[3] - bitmap.bitmapBounds[1]);
  if (bitmap.bitmapPixelSize == 0) SoAbort(inst, SO_ABORT_DATA_END);
  uint32_t limit = RowLimit(bitmap.bitmapRowBytes, bitmap.bitmapPixelSize);
  if (masked) {
    // A region's size word counts itself.
    uint16_t regionSize = ReadWord(inst);
    if (regionSize > 2) SkipForward(inst, regionSize - 2u);
  }
  if (bitmap.bitmapPackType == 0 && bitmap.bitmapRowBytes < kOneBitSelfSized) bitmap.bitmapPackType = 1;
  if (!WalkPixelRows(inst, Save(inst).bitmapRowsLeft, limit)) {
    state.pictureEnded = 1;
    return 0;
  }
  std::memcpy(bitmap.bitmapBounds, destination, sizeof destination);
  return CurrentPosition(inst) - start;
}

void OpBitsRect(PictInstance *inst) { WalkRectRecord(inst); }
void OpPackBitsRect(PictInstance *inst) { WalkRectRecord(inst); }
void OpBitsRgn(PictInstance *inst) { MeasureAndSend(inst); }
void OpPackBitsRgn(PictInstance *inst) { MeasureAndSend(inst); }
void OpDirectBitsRect(PictInstance *inst) { MeasureAndSend(inst); }
void OpDirectBitsRgn(PictInstance *inst) { MeasureAndSend(inst); }
