// Opening a stream: which file layout holds the picture, its frame, version
// and data end, and the routing of each read to the picture or bitmap reader.
#include <cstring>

#include "open/open.h"
#include "pictfilter/kelvutil.h"
#include "raster/raster.h"
#include "reader/reader.h"
#include "vector/vector.h"

namespace {

constexpr char kTypeName[] = "Macintosh Picture";
constexpr uint32_t kDrawingFlags = 0x20100;
constexpr uint32_t kBitmapFlags = 0x30100;
constexpr uint32_t kFileHeaderSize = 512;
constexpr uint32_t kPrefixedPictureStart = 640;
// A header-only version 2 picture: size, frame, version opcode, header opcode
// with its 24 bytes and the end opcode.
constexpr uint32_t kHeaderOnlyLength = 42;

bool ReadSignature(PictInstance *inst) {
  uint16_t first = ReadWord(inst);
  uint16_t second = ReadWord(inst);
  uint16_t third = ReadWord(inst);
  return first == 0x0011 && second == 0x02FF && third == 0x0C00;
}

// The source rectangle of an extended version 2 header; the reader stands
// behind its version word.
void ReadExtendedFrame(PictInstance *inst, int32_t frame[4]) {
  ReadLong(inst); // reserved word and the high half of hRes
  ReadLong(inst); // the rest of hRes, the high half of vRes
  ReadWord(inst); // the rest of vRes
  ReadRect(inst, frame);
}

// The extended-drawing mask the host set; none when the option is absent.
uint32_t ExtendedDrawingFromOption() {
  unsigned char answer[16] = {};
  uint32_t size = sizeof answer;
  if (KvQueryOption(KV_OPTION_EXTENDED_DRAWING, answer, &size) != 0 || size < 4) return 0;
  return static_cast<uint32_t>(answer[0]) | (static_cast<uint32_t>(answer[1]) << 8) |
         (static_cast<uint32_t>(answer[2]) << 16) | (static_cast<uint32_t>(answer[3]) << 24);
}

void StoreFrame(PictInstance *inst, const int32_t frame[4]) {
  DrawingHeaderRecord &header = State(inst).drawingHeader;
  header.frameLeft = frame[0];
  header.frameTop = frame[1];
  header.frameRight = frame[2];
  header.frameBottom = frame[3];
}

} // namespace

extern "C" {

PF_EXPORT int32_t VwStreamOpen(ReaderHandle reader, int32_t fileId, int32_t, FileInfoRecord *info,
                               PictInstance *inst) {
  PictState &state = State(inst);
  // A document opened again on the same instance gives back the tables of the
  // one before; the cleared state could no longer reach them.
  ReleaseDocumentTables(inst);
  std::memset(&state, 0, sizeof state);
  state.reader = reader;
  state.fileId = static_cast<uint16_t>(fileId);
  state.extendedDrawing = ExtendedDrawingFromOption();

  if (info) std::memcpy(info->typeName, kTypeName, sizeof kTypeName);

  if (!IsPictureFileId(state.fileId)) {
    if (info) {
      info->sectionKind = PF_SECTION_BITMAP;
      info->flags = kBitmapFlags;
    }
    // A version 1 bitmap record begins with its opcode byte 0x90..0x9B; a
    // version 2 one with the high byte 0 of its opcode word.
    uint32_t start = CurrentPosition(inst);
    state.version = ReadByte(inst) != 0 ? 1 : 2;
    // Back to the first byte; an empty file left the reader where it was.
    if (CurrentPosition(inst) != start) SeekReader(reader, -1, PF_SEEK_CUR);
    return PF_OPEN_OK;
  }

  if (info) {
    info->sectionKind = PF_SECTION_DRAWING;
    info->flags = kDrawingFlags;
  }

  if (state.fileId == PF_FILE_PICT_V1) {
    state.version = 1;
    SeekReader(reader, kFileHeaderSize, PF_SEEK_SET);
  } else if (state.fileId == PF_FILE_PICT_V2) {
    state.version = 2;
    SeekReader(reader, kFileHeaderSize + 10, PF_SEEK_SET);
    if (ReadSignature(inst)) {
      SeekReader(reader, kFileHeaderSize, PF_SEEK_SET);
    } else {
      SeekReader(reader, kPrefixedPictureStart + 10, PF_SEEK_SET);
      if (!ReadSignature(inst)) return PF_OPEN_NOT_THIS_TYPE;
      SeekReader(reader, kPrefixedPictureStart, PF_SEEK_SET);
    }
  }

  int32_t frame[4];
  state.dataLength = ReadWord(inst);
  ReadRect(inst, frame);
  StoreFrame(inst, frame);
  uint32_t resume = CurrentPosition(inst);

  if (state.fileId == PF_FILE_PICT) {
    uint16_t first = ReadWord(inst);
    if (first == 0x1101) {
      state.version = 1;
    } else {
      uint16_t second = ReadWord(inst);
      uint16_t third = ReadWord(inst);
      if (first != 0x0011 || second != 0x02FF || third != 0x0C00) return PF_OPEN_NOT_THIS_TYPE;
      state.version = 2;
    }
  }

  if (state.version == 1) {
    SeekReader(reader, -1, PF_SEEK_END);
    ReadByte(inst);
    state.endPosition = CurrentPosition(inst);
  } else if (state.fileId == PF_FILE_PICT_V2) {
    ReadSignature(inst);
    if (ReadWord(inst) == 0xFFFE) {
      SeekReader(reader, 10, PF_SEEK_CUR);
      ReadRect(inst, frame);
      StoreFrame(inst, frame);
    }
    SeekReader(reader, -2, PF_SEEK_END);
    ReadWord(inst);
    state.endPosition = CurrentPosition(inst);
    if (state.endPosition - kFileHeaderSize == kHeaderOnlyLength) return PF_OPEN_HEADER_ONLY;
  } else {
    // File ID 5004 has no measured end.
    if (ReadWord(inst) == 0xFFFE) {
      ReadExtendedFrame(inst, frame);
      if (frame[3] != 0 && frame[2] != 0) StoreFrame(inst, frame);
    }
  }

  SeekReader(reader, static_cast<int32_t>(resume), PF_SEEK_SET);
  return PF_OPEN_OK;
}

PF_EXPORT int32_t VwStreamRead(ReaderHandle reader, PictInstance *inst) {
  if (!IsPictureFileId(State(inst).fileId)) {
    SendBitmapRows(inst);
    return 0;
  }
  RunOpcodeLoop(reader, inst);
  return State(inst).outOfMemory ? PF_READ_NO_MEMORY : 0;
}

} // extern "C"
