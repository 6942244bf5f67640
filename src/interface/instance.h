// The per-document instance block: the save block, the rest of the reading
// and drawing state, the host's routine table and the user words. Every
// operation of the filter takes the instance explicitly.
#ifndef PICTFILTER_INTERFACE_INSTANCE_H
#define PICTFILTER_INTERFACE_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "pictfilter/pictfilter.h"

// Position-keyed histories of drawing state that does not fit into the save
// block. Each entry holds the reader position at which its value took effect
// and up to two values.
//
// The first six record a value at the data position of the opcode that set
// it. The others record, at the end of every call that read new data, what
// the call left in force, keyed by the position the call began at: a call
// that begins where that one ended finds it, one that begins earlier does
// not. They keep what a handler set beyond what the save block rebuilds (the
// standing pen and the two brushes) and what the host was last sent (pen,
// brush, raster operation, clip), so that a return to a checkpoint can put
// the host's state back as it was there.
enum HistoryTable {
  kBackColorHistory = 0,
  kHiliteColorHistory = 1,
  kOvalSizeHistory = 2,
  kSpaceExtraHistory = 3,
  kOriginHistory = 4,
  kTextRatioHistory = 5,
  // Kept only when the host asks for the drawing extensions that need them:
  // the set bits of the pen pattern, and the colour of an RGB fill pattern.
  kPenPatternHistory = 6,
  kRgbFillHistory = 7,
  kPenHistory = 8,        // currentPen
  kPenBrushHistory = 9,   // penPatternBrush
  kFillBrushHistory = 10, // fillBrush
  kHostPenHistory = 11,   // the pen the host holds
  kHostBrushHistory = 12, // the brush the host holds
  kHostModeHistory = 13,  // the host's raster operation; hiliteMode
  kHostClipHistory = 14,  // the host's clip box
  kHostFontHistory = 15,  // the host's font and character set
  kHostTextHeightHistory = 16, // the host's text height
  kHistoryTableCount = 17
};
// The number of tables every drawing section keeps, whatever the extensions:
// all but the two of the extensions.
constexpr int kReferenceHistoryCount = 15;

struct HistoryEntry {
  uint32_t position;
  int32_t first;
  int32_t second;
};

// Where the current bitmap record stands: filled while a record is walked
// inside a picture and by the bitmap section start.
struct BitmapDescription {
  uint16_t bitmapRowBytes;
  uint16_t bitmapPackType;
  uint16_t bitmapPixelSize;
  uint16_t bitmapCmpCount;
  int32_t bitmapBounds[4]; // left, top, right, bottom
};

constexpr int kPolyChunkPoints = 128;
constexpr int kBuiltInFontCount = 17;

// Everything VwStreamOpen clears.
struct PictState {
  SaveBlock save;

  PictReader *reader;
  uint16_t currentOpcode;
  uint32_t dataLength;
  DrawingHeaderRecord drawingHeader; // holds the frame and the background brush
  uint8_t version;
  uint16_t fileId;
  // The host's extended-drawing mask, read at open (PF_EXT_...).
  uint32_t extendedDrawing;

  // Each table is a block of historyRoom entries, the first historyCount of
  // them committed; the block always has room for one more, the pending slot.
  HistoryEntry *history[kHistoryTableCount];
  uint32_t historyCount[kHistoryTableCount];
  uint32_t historyRoom[kHistoryTableCount];
  // Set when a table could not grow: what the picture changes from there on
  // cannot be found again, so the read ends and every later call reads
  // nothing and answers PF_READ_NO_MEMORY.
  uint32_t outOfMemory;
  uint16_t *fontIdList;
  uint16_t fontIdCount;

  uint32_t hiliteMode;
  uint32_t hiliteColor;
  int32_t ovalWidth, ovalHeight;
  uint16_t spaceExtra;
  int32_t originH, originV;
  int16_t textRatioNumer, textRatioDenom;
  PenRecord currentPen;
  BrushRecord fillBrush;
  BrushRecord penPatternBrush;
  uint32_t backColor;
  // With the pen-pattern extension: the set bits (0..64) of the pen pattern.
  uint32_t penPatternBits;
  // With the RGB-pattern extension: 1 while an RGB fill pattern stands, in
  // rgbFillColor.
  uint32_t rgbFillActive;
  uint32_t rgbFillColor;
  PointRecord polyPoints[kPolyChunkPoints];
  uint32_t endPosition;
  BitmapHeaderRecord bitmapHeader;
  BitmapDescription bitmap;
  uint32_t pictureEnded;
  // Where the call that found the picture ended began, and where it left the
  // reader: a host that returns to a checkpoint before the end reads on.
  uint32_t endedCallStart;
  uint32_t endedAt;

  // Per call of the opcode loop: the pending marks of the histories, the
  // pattern record of the call and the last break answer.
  uint8_t historyPending[kHistoryTableCount];
  PatternBitmapRecord *callPattern;
  uint16_t breakAnswer;

  // Times a read found the end of the data (each reported with SoAbort 9).
  uint32_t endOfDataReports;

  // The reader position at which the current call began.
  uint32_t callStart;

  // What the host holds, as the filter last sent it. A host that returns to
  // a checkpoint keeps what it was sent since, so the restore compares these
  // with what was in force at the checkpoint and sends what differs.
  PenRecord hostPen;
  BrushRecord hostBrush;
  BrushRecord hostPenPattern; // what the pen paints with (solid until sent)
  int32_t hostRasterOp;
  int32_t hostOrigin[2];  // the fifth and sixth values of the last OriginRecord
  int32_t hostClip[4];    // left, top, right, bottom of the last clip
  uint8_t hostClipIsFrame; // no clip sent: the host draws within the frame
  // The last font, character set and text height sent; kNothingSent while
  // none was. A text run sends the font only when the table knows it, the
  // height only when it is not 0: the run is drawn in what the host holds.
  int32_t hostTextFont;
  int32_t hostTextCharSet;
  int32_t hostTextHeight;
};

constexpr int32_t kNothingSent = -1;

// The host's routines, one slot per routine ID 1..148 but 119 and 120, plus
// two slots no ID reaches, in the host's fixed slot order.
constexpr int kSoRoutineSlots = 148;

struct SoRoutineTable {
  PfRoutine slot[kSoRoutineSlots];
};

struct PictInstance {
  PictState state;
  SoRoutineTable routines;
  uint32_t userWord[2];
  PictInstance *self;
};

static_assert(offsetof(PictInstance, state) == 0, "the state begins the instance");
static_assert(offsetof(PictState, save) == 0, "the save block begins the state");

// Shorthands used throughout the filter.
inline SaveBlock &Save(PictInstance *inst) { return inst->state.save; }
inline PictState &State(PictInstance *inst) { return inst->state; }
// True when the host asked for the drawing extension `bit`.
inline bool HasExtension(PictInstance *inst, uint32_t bit) { return (inst->state.extendedDrawing & bit) != 0; }

// The sizes the filter reports to its host are those of its reference layout,
// whatever the width of pointers on this build.
constexpr uint16_t kReportedSaveBlockSize = 96;
constexpr uint16_t kReportedStateSize = 1396;

// Colours (0x00BBGGRR) the drawing state starts from.
constexpr uint32_t kWhiteColor = 0x00FFFFFF;
constexpr uint32_t kDefaultHiliteColor = 0x0080FFFF; // red 0xFF, green 0xFF, blue 0x80

// True for the three picture file IDs; any other ID is read as a bitmap record.
inline bool IsPictureFileId(uint16_t fileId) {
  return fileId == PF_FILE_PICT_V1 || fileId == PF_FILE_PICT_V2 || fileId == PF_FILE_PICT;
}

#endif // PICTFILTER_INTERFACE_INSTANCE_H
