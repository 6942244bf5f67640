/*
 * pictfilter: the host interface of the QuickDraw picture import filter.
 *
 * Plain C. A host loads the filter library, asks `VwGetRtns` for the table
 * of entry points, installs its own output routines by routine ID and feeds
 * the filter a HostFile. Every value the interface defines as a 32-bit
 * integer is 32-bit here; pointers and function slots are native pointers.
 */
#ifndef PICTFILTER_PICTFILTER_H
#define PICTFILTER_PICTFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define PF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#define PF_EXPORT __attribute__((visibility("default")))
#else
#define PF_EXPORT
#endif

/* ------------------------------------------------------------------ */
/* File IDs                                                            */
/* ------------------------------------------------------------------ */

#define PF_FILE_PICT_V1 1510 /* "Macintosh Picture ver.1" */
#define PF_FILE_PICT_V2 1506 /* "Macintosh Picture ver.2" */
#define PF_FILE_PICT 5004    /* "Macintosh Picture" */
#define PF_FILE_BITMAP 5015  /* "Macintosh Bitmap Embedding" */
/* A QuickTime image opcode's data (0x8200 compressed, 0x8201 uncompressed),
 * announced as an embedded object only under PF_EXT_QUICKTIME. The filter
 * does not open it; the host decodes it. */
#define PF_FILE_QUICKTIME 5016 /* "Macintosh QuickTime Embedding" */

/* Bits of the extended-drawing option (KV_OPTION_EXTENDED_DRAWING, a 32-bit
 * mask). A clear bit, or no option, keeps the reference behaviour. */
#define PF_EXT_QUICKTIME 0x01u       /* announce QuickTime image opcodes */
#define PF_EXT_PEN_PATTERNS 0x02u    /* lines and frames carry the pen pattern */
#define PF_EXT_REGIONS 0x04u         /* region opcodes draw their area */
#define PF_EXT_RGB_PATTERNS 0x08u    /* RGB pixel patterns draw solid colour */
#define PF_EXT_INVERT_NO_PEN 0x10u   /* the invert verb draws no outline */
#define PF_EXT_UNDEFINED_MODES 0x20u /* transfer modes 16..31 draw nothing */
#define PF_EXT_PATTERN_PENS 0x40u    /* lines and frames paint the pen's pattern (DrawAttrPenPattern) */
#define PF_EXT_PATTERN_MODES 0x80u   /* pen modes 0..15 as QuickDraw's pattern modes (PF_ROP_PAT_...) */
#define PF_EXT_CUT_BITMAPS 0x100u    /* a pixel record cut short by the data's end is announced with the bytes it holds */
#define PF_EXT_ALL 0x1FFu

/* What VwStreamRead answers: 0, or for a picture PF_READ_NO_MEMORY once the
 * heap refused a table the read needs to go on; that read has ended the
 * picture (reported as the data's end), and every later one reads nothing. */
#define PF_READ_NO_MEMORY 13

/* Section kinds */
#define PF_SECTION_BITMAP 4
#define PF_SECTION_DRAWING 6

/* Results of VwStreamOpen */
#define PF_OPEN_OK 0
#define PF_OPEN_NOT_THIS_TYPE 9
#define PF_OPEN_HEADER_ONLY 10

/* ------------------------------------------------------------------ */
/* Host routine IDs (the routines the filter calls)                     */
/* ------------------------------------------------------------------ */

#define SO_TEXT_CHAR 1
#define SO_TEXT_SPECIAL 2
#define SO_BREAK 5
#define SO_SECTION_KIND 18
#define SO_ABORT 20
#define SO_BITMAP_HEADER 26
#define SO_PALETTE_BEGIN 27
#define SO_PALETTE_ENTRY 28
#define SO_PALETTE_END 29
#define SO_SCAN_LINE 30
#define SO_TEXT_FONT 31
#define SO_FONT_TABLE_BEGIN 34
#define SO_FONT_TABLE_ENTRY 35
#define SO_DRAWING_HEADER 37
#define SO_DRAW_OBJECT 38
#define SO_DRAW_ATTR 39
#define SO_EMBED_HEADER 44
#define SO_EMBED_BEGIN 49
#define SO_EMBED_END 50
#define SO_EMBED_PLACE 75
#define SO_TEXT_CHAR_SET 90
#define SO_PATTERN_BITMAP 91
#define SO_TEXT_PROPERTY 99
#define SO_TEXT_ATTR 141

#define SO_ROUTINE_ID_MIN 1
#define SO_ROUTINE_ID_MAX 148

/* Break kinds passed to SoBreak */
#define SO_BREAK_END 2
#define SO_BREAK_ROW 8
#define SO_BREAK_OBJECT 10

/* The one abort code the filter reports: the data has ended */
#define SO_ABORT_DATA_END 9

/* SoTextSpecial code: end of a text run's line */
#define SO_TEXT_SPECIAL_END_LINE 13

/* Embedding tags */
#define PF_EMBED_TAG_BITMAP 0xA0090000u
#define PF_EMBED_TAG_PATTERN 0xA0150000u

/* ------------------------------------------------------------------ */
/* Drawing codes (SoDrawAttr and SoDrawObject)                         */
/* ------------------------------------------------------------------ */

#define DrawAttrPen 0x101
#define DrawAttrBrush 0x102
#define DrawAttrRasterOp 0x105
#define DrawAttrForeColor 0x106
#define DrawAttrBackColor 0x108
#define DrawAttrOrigin 0x109
#define DrawAttrClipMode 0x10A
/* Under PF_EXT_PATTERN_PENS: a BrushRecord, what the standing pen (style
 * PF_PEN_INSIDE_FRAME) paints with: its own colour (style 0), a pattern
 * handle whose 1 bits take the record's colour and 0 bits the background
 * colour (3), or a pixel pattern's embed index (8). */
#define DrawAttrPenPattern 0x10B

#define DrawObjEllipse 0x303
#define DrawObjLine 0x305
#define DrawObjPolyBegin 0x307
#define DrawObjPolyEnd 0x308
#define DrawObjRectangle 0x309
#define DrawObjClipBegin 0x30A
#define DrawObjClipEnd 0x30B
#define DrawObjRoundRect 0x310
#define DrawObjTextOrigin 0x312
#define DrawObjPolyPoints 0x313
#define DrawObjArc 0x314
#define DrawObjPie 0x316
#define DrawObjMoveTo 0x317
#define DrawObjLineTo 0x318
#define DrawObjTextBegin 0x400
#define DrawObjTextEnd 0x401

/* Pen styles */
#define PF_PEN_SOLID 0
#define PF_PEN_NONE 5
#define PF_PEN_INSIDE_FRAME 6
/* Brush styles */
#define PF_BRUSH_SOLID 0
#define PF_BRUSH_HOLLOW 1
#define PF_BRUSH_PATTERN 3
#define PF_BRUSH_PIXEL_PATTERN 8
/* Raster operations (binary raster operation numbering) */
#define PF_ROP_BLACK 1
#define PF_ROP_NOT_COPY_PEN 4
#define PF_ROP_NOT 6
#define PF_ROP_XOR_PEN 7
#define PF_ROP_MASK_PEN 9
#define PF_ROP_NOP 11 /* leaves the destination as it is */
#define PF_ROP_NOT_XOR_PEN 10
#define PF_ROP_COPY_PEN 13
#define PF_ROP_WHITE 16
/* Under PF_EXT_PATTERN_MODES the pen modes are sent as QuickDraw's pattern
 * modes, 0x100 plus the mode: the pattern's 1 bits (0 bits for the notPat
 * forms) take the foreground colour (copy, or), invert the page (xor) or
 * take the background colour (bic); the other bits take the background
 * colour (copy) or leave the page as it is. A copy mode is sent as
 * PF_ROP_COPY_PEN, which paints the same; fills and erases are drawn in copy
 * whatever the pen's mode. */
#define PF_ROP_PAT_COPY 0x108
#define PF_ROP_PAT_OR 0x109
#define PF_ROP_PAT_XOR 0x10A
#define PF_ROP_PAT_BIC 0x10B
#define PF_ROP_NOT_PAT_COPY 0x10C
#define PF_ROP_NOT_PAT_OR 0x10D
#define PF_ROP_NOT_PAT_XOR 0x10E
#define PF_ROP_NOT_PAT_BIC 0x10F

/* Polygon kinds of DrawObjPolyBegin */
#define PolyKindPolyline 1
#define PolyKindPolygon 2

/* SoTextAttr attribute kinds (code 8) */
#define PF_TEXT_ATTR_TOGGLE 8
#define PF_TEXT_ATTR_HEIGHT 9
#define PF_TEXT_BOLD 2
#define PF_TEXT_ITALIC 3
#define PF_TEXT_UNDERLINE 4
#define PF_TEXT_OUTLINE 7
#define PF_TEXT_SHADOW 8

/* SoTextProperty code for the space extra */
#define PF_TEXT_PROPERTY_SPACE_EXTRA 62

/* ------------------------------------------------------------------ */
/* Records passed to the host. Every field is 32-bit, machine order.    */
/* ------------------------------------------------------------------ */

typedef struct PenRecord {
  int32_t style;
  int32_t width;
  int32_t height;
  int32_t color; /* 0x00BBGGRR */
} PenRecord;

typedef struct BrushRecord {
  int32_t style;
  int32_t color;
  int32_t handle; /* pattern handle, or embed index for style 8 */
} BrushRecord;

typedef struct RectRecord {
  int32_t left, top, right, bottom;
} RectRecord;

typedef struct RoundRectRecord {
  int32_t left, top, right, bottom;
  int32_t ovalWidth, ovalHeight;
} RoundRectRecord;

typedef struct ArcRecord {
  int32_t left, top, right, bottom;
  int32_t firstAngle, secondAngle; /* tenths of a degree, counterclockwise from 3 o'clock */
} ArcRecord;

typedef struct LineRecord {
  int32_t x1, y1, x2, y2;
} LineRecord;

typedef struct PointRecord {
  int32_t x, y;
} PointRecord;

typedef struct PolyBeginRecord {
  int32_t kind;  /* PolyKindPolyline or PolyKindPolygon */
  int32_t count; /* number of points that follow */
} PolyBeginRecord;

typedef struct TextOriginRecord {
  int32_t x, top, reserved1, reserved2;
} TextOriginRecord;

typedef struct ClipRecord {
  int32_t size; /* 24 */
  int32_t left, top, right, bottom;
  int32_t reserved;
} ClipRecord;

typedef struct OriginRecord {
  int32_t value[11]; /* 1, 12, 0, 0, -originH, -originV, 0, 0, 0, 0, 0 */
} OriginRecord;

typedef struct DrawingHeaderRecord {
  int32_t size; /* 48 */
  int32_t frameLeft, frameTop, frameRight, frameBottom;
  int32_t unitsPerInchX, unitsPerInchY; /* 72, 72 */
  int32_t flags;                        /* 0x10000001 */
  int32_t color;                        /* 0x00FFFFFF */
  BrushRecord backgroundBrush;
} DrawingHeaderRecord;

typedef struct PatternBitmapRecord {
  int32_t one;         /* 1 */
  int32_t width;       /* 8 */
  int32_t height;      /* 8 */
  int32_t bytesPerRow; /* 2 */
  int32_t planes;      /* 1 */
  int32_t bitsPerPixel; /* 1 */
  uint16_t rows[8];    /* 0xFF00 | (~patternByte & 0xFF), machine order */
} PatternBitmapRecord;

typedef struct BitmapHeaderRecord {
  int32_t size;        /* 56 */
  int32_t formatFlags; /* 0x44 one-bit, 0x08 colour table, 0x10 direct colour */
  int32_t reserved3;
  int32_t width;
  int32_t height;
  int32_t width2;
  int32_t one7;
  int32_t bitsPerPixel;
  int32_t one9;
  int32_t resolutionX; /* 72 */
  int32_t resolutionY; /* 72 */
  int32_t reserved12, reserved13, reserved14;
} BitmapHeaderRecord;

#define PF_BITMAP_FLAGS_ONE_BIT 0x44
#define PF_BITMAP_FLAGS_INDEXED 0x08
#define PF_BITMAP_FLAGS_DIRECT 0x10

/* The embedded-object record: 1208 bytes, all zero but the fields below. */
#define PF_EMBED_HEADER_SIZE 1208
typedef struct EmbedHeaderRecord {
  uint8_t bytes[PF_EMBED_HEADER_SIZE];
} EmbedHeaderRecord;
#define PF_EMBED_HEADER_OFF_SIZE 0
#define PF_EMBED_HEADER_OFF_ONE 8
#define PF_EMBED_HEADER_OFF_FILE_TYPE 12
#define PF_EMBED_HEADER_OFF_HEIGHT 16
#define PF_EMBED_HEADER_OFF_WIDTH 20
#define PF_EMBED_HEADER_OFF_HEIGHT2 48
#define PF_EMBED_HEADER_OFF_WIDTH2 52
#define PF_EMBED_HEADER_OFF_FOUR1 136
#define PF_EMBED_HEADER_OFF_FOUR2 156
#define PF_EMBED_HEADER_OFF_START 672
#define PF_EMBED_HEADER_OFF_LENGTH 676

#define PF_EMBED_PLACE_SIZE 188
typedef struct EmbedPlacementRecord {
  uint8_t bytes[PF_EMBED_PLACE_SIZE];
} EmbedPlacementRecord;
#define PF_EMBED_PLACE_OFF_ONE 0
#define PF_EMBED_PLACE_OFF_TWO 4
#define PF_EMBED_PLACE_OFF_LEFT 8
#define PF_EMBED_PLACE_OFF_TOP 12
#define PF_EMBED_PLACE_OFF_WIDTH 76
#define PF_EMBED_PLACE_OFF_HEIGHT 80
#define PF_EMBED_PLACE_OFF_LAST 176

/* The host's file-information record; the filter writes three fields. */
typedef struct FileInfoRecord {
  uint32_t sectionKind; /* offset 0 */
  uint32_t flags;       /* offset 4: 0x20100 drawing, 0x30100 bitmap */
  uint32_t hostWords[2];
  char typeName[32]; /* offset 16: "Macintosh Picture" */
  uint32_t hostTail[8];
} FileInfoRecord;

/* ------------------------------------------------------------------ */
/* The save block: the first 96 bytes of the instance, fixed layout.   */
/* ------------------------------------------------------------------ */

#define PF_SAVE_BLOCK_SIZE 96

typedef struct SaveBlock {
  uint32_t savedPosition;    /* 0 */
  int32_t penLocation[2];    /* 4: x, y */
  int32_t lastRect[4];       /* 12: left, top, right, bottom */
  uint32_t polySuspended;    /* 28 */
  uint32_t embedIndex;       /* 32 */
  int32_t textOrigin[2];     /* 36: x, y */
  uint8_t textFace;          /* 44 */
  uint8_t reserved45;        /* 45 */
  uint16_t textFont;         /* 46 */
  uint16_t textSize;         /* 48 */
  uint16_t penSize;          /* 50 */
  uint16_t penMode;          /* 52 */
  uint16_t reserved54;       /* 54 */
  uint32_t penPatternHandle; /* 56 */
  uint32_t fillPatternHandle; /* 60 */
  uint32_t foreColor;        /* 64 */
  uint16_t bitmapRowsLeft;   /* 68 */
  uint16_t polyPointCount;   /* 70 */
  uint16_t polyPointsDone;   /* 72 */
  uint8_t polyOpcode;        /* 74 */
  uint8_t reserved75;        /* 75 */
  uint32_t textSuppressed;   /* 76 */
  uint32_t linesSuppressed;  /* 80 */
  uint32_t penColor;         /* 84 */
  uint32_t penPatternBlack;  /* 88 */
  uint32_t fillPatternPlain; /* 92 */
} SaveBlock;

PF_STATIC_ASSERT(sizeof(SaveBlock) == PF_SAVE_BLOCK_SIZE, "save block is 96 bytes");
PF_STATIC_ASSERT(offsetof(SaveBlock, penLocation) == 4, "penLocation at 4");
PF_STATIC_ASSERT(offsetof(SaveBlock, lastRect) == 12, "lastRect at 12");
PF_STATIC_ASSERT(offsetof(SaveBlock, polySuspended) == 28, "polySuspended at 28");
PF_STATIC_ASSERT(offsetof(SaveBlock, embedIndex) == 32, "embedIndex at 32");
PF_STATIC_ASSERT(offsetof(SaveBlock, textOrigin) == 36, "textOrigin at 36");
PF_STATIC_ASSERT(offsetof(SaveBlock, textFace) == 44, "textFace at 44");
PF_STATIC_ASSERT(offsetof(SaveBlock, textFont) == 46, "textFont at 46");
PF_STATIC_ASSERT(offsetof(SaveBlock, textSize) == 48, "textSize at 48");
PF_STATIC_ASSERT(offsetof(SaveBlock, penSize) == 50, "penSize at 50");
PF_STATIC_ASSERT(offsetof(SaveBlock, penMode) == 52, "penMode at 52");
PF_STATIC_ASSERT(offsetof(SaveBlock, penPatternHandle) == 56, "penPatternHandle at 56");
PF_STATIC_ASSERT(offsetof(SaveBlock, fillPatternHandle) == 60, "fillPatternHandle at 60");
PF_STATIC_ASSERT(offsetof(SaveBlock, foreColor) == 64, "foreColor at 64");
PF_STATIC_ASSERT(offsetof(SaveBlock, bitmapRowsLeft) == 68, "bitmapRowsLeft at 68");
PF_STATIC_ASSERT(offsetof(SaveBlock, polyPointCount) == 70, "polyPointCount at 70");
PF_STATIC_ASSERT(offsetof(SaveBlock, polyPointsDone) == 72, "polyPointsDone at 72");
PF_STATIC_ASSERT(offsetof(SaveBlock, polyOpcode) == 74, "polyOpcode at 74");
PF_STATIC_ASSERT(offsetof(SaveBlock, textSuppressed) == 76, "textSuppressed at 76");
PF_STATIC_ASSERT(offsetof(SaveBlock, linesSuppressed) == 80, "linesSuppressed at 80");
PF_STATIC_ASSERT(offsetof(SaveBlock, penColor) == 84, "penColor at 84");
PF_STATIC_ASSERT(offsetof(SaveBlock, penPatternBlack) == 88, "penPatternBlack at 88");
PF_STATIC_ASSERT(offsetof(SaveBlock, fillPatternPlain) == 92, "fillPatternPlain at 92");
PF_STATIC_ASSERT(sizeof(PenRecord) == 16, "pen record is 16 bytes");
PF_STATIC_ASSERT(sizeof(BrushRecord) == 12, "brush record is 12 bytes");
PF_STATIC_ASSERT(sizeof(DrawingHeaderRecord) == 48, "drawing header is 48 bytes");
PF_STATIC_ASSERT(sizeof(PatternBitmapRecord) == 40, "pattern bitmap is 40 bytes");
PF_STATIC_ASSERT(sizeof(BitmapHeaderRecord) == 56, "bitmap header is 56 bytes");
PF_STATIC_ASSERT(sizeof(ClipRecord) == 24, "clip record is 24 bytes");
PF_STATIC_ASSERT(sizeof(OriginRecord) == 44, "origin record is 44 bytes");
PF_STATIC_ASSERT(offsetof(FileInfoRecord, typeName) == 16, "type name at 16");

/* ------------------------------------------------------------------ */
/* The host's file object                                               */
/* ------------------------------------------------------------------ */

typedef struct HostFile HostFile;

typedef int32_t (*HostFileReadFn)(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got);
typedef int32_t (*HostFileSeekFn)(HostFile *file, int32_t whence, int32_t offset);
typedef int32_t (*HostFileTellFn)(HostFile *file, uint32_t *position);
typedef int32_t (*HostFileQueryFn)(HostFile *file, int32_t code, int32_t argument);
typedef int32_t (*HostFileSeek64Fn)(HostFile *file, int32_t whence, uint32_t offsetLow,
                                    int32_t offsetHigh);
typedef int32_t (*HostFileTell64Fn)(HostFile *file, uint64_t *position);
typedef int32_t (*HostFileUnusedFn)(HostFile *file);

#define PF_SEEK_SET 0
#define PF_SEEK_CUR 1
#define PF_SEEK_END 2
#define PF_QUERY_64BIT 24

/* The first nine words of a host file object are its operations; a host
 * embeds this as the first member of its own file record. */
struct HostFile {
  HostFileUnusedFn op0;
  HostFileReadFn read;      /* word 1 */
  HostFileUnusedFn op2;
  HostFileSeekFn seek;      /* word 3 */
  HostFileTellFn tell;      /* word 4 */
  HostFileQueryFn query;    /* word 5 */
  HostFileUnusedFn op6;
  HostFileSeek64Fn seek64;  /* word 7, may be null */
  HostFileTell64Fn tell64;  /* word 8, may be null */
};

/* ------------------------------------------------------------------ */
/* Instances, readers and routine shapes                                */
/* ------------------------------------------------------------------ */

typedef struct PictInstance PictInstance;
typedef struct PictReader PictReader;
typedef PictReader *ReaderHandle;

/* A generic routine slot; cast to the routine's own shape before calling. */
typedef void (*PfRoutine)(void);

/* Shapes of the host routines. Every host routine gets its own arguments and
 * then the two user words. Results are read only where noted. */
typedef int32_t (*SoTextCharFn)(uint32_t ch, uint32_t user1, uint32_t user2);
typedef int32_t (*SoTextSpecialFn)(uint32_t code, uint32_t user1, uint32_t user2);
typedef int32_t (*SoBreakFn)(int32_t kind, int32_t zero, uint32_t user1, uint32_t user2); /* read */
typedef int32_t (*SoSectionKindFn)(int32_t kind, int32_t a, int32_t b, uint32_t user1, uint32_t user2);
typedef int32_t (*SoAbortFn)(int32_t code, uint32_t user1, uint32_t user2);
typedef int32_t (*SoBitmapHeaderFn)(const BitmapHeaderRecord *header, uint32_t user1, uint32_t user2);
typedef int32_t (*SoPaletteBeginFn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoPaletteEntryFn)(int32_t red, int32_t green, int32_t blue, uint32_t user1, uint32_t user2);
typedef int32_t (*SoPaletteEndFn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoScanLineFn)(const uint8_t *row, uint32_t user1, uint32_t user2);
typedef int32_t (*SoTextFontFn)(uint32_t fontId, uint32_t user1, uint32_t user2);
typedef int32_t (*SoFontTableBeginFn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoFontTableEntryFn)(uint32_t fontId, int32_t familyKind, const char *name, uint32_t user1,
                                      uint32_t user2);
typedef int32_t (*SoDrawingHeaderFn)(const DrawingHeaderRecord *header, uint32_t user1, uint32_t user2);
typedef int32_t (*SoDrawObjectFn)(int32_t code, int32_t size, const void *data, uint32_t user1, uint32_t user2);
typedef int32_t (*SoDrawAttrFn)(int32_t code, int32_t size, const void *data, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmbedHeaderFn)(const EmbedHeaderRecord *header, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmbedBeginFn)(uint32_t tag, uint32_t index, int32_t zero, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmbedEndFn)(uint32_t tag, uint32_t index, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmbedPlaceFn)(int32_t zero, uint32_t index, const EmbedPlacementRecord *place,
                                  uint32_t user1, uint32_t user2);
typedef int32_t (*SoTextCharSetFn)(uint32_t charSet, uint32_t user1, uint32_t user2);
typedef int32_t (*SoPatternBitmapFn)(int32_t a, int32_t size, int32_t b, const PatternBitmapRecord *pattern,
                                     uint32_t *handle, uint32_t user1, uint32_t user2); /* handle read */
typedef int32_t (*SoTextPropertyFn)(int32_t property, int32_t a, int32_t value, int32_t b, uint32_t user1,
                                    uint32_t user2);
typedef int32_t (*SoTextAttrFn)(int32_t code, int32_t value, int32_t on, int32_t zero, uint32_t user1,
                                uint32_t user2);

/* ------------------------------------------------------------------ */
/* The table of entry points that VwGetRtns fills                       */
/* ------------------------------------------------------------------ */

#define PF_ROUTINE_TABLE_SLOTS 36
typedef struct FilterRoutineTable {
  PfRoutine slot[PF_ROUTINE_TABLE_SLOTS];
} FilterRoutineTable;

#define PF_SLOT_STREAM_OPEN 0
#define PF_SLOT_STREAM_SECTION 1
#define PF_SLOT_STREAM_READ 2
#define PF_SLOT_STREAM_TELL 3
#define PF_SLOT_STREAM_SEEK 4
#define PF_SLOT_GET_INFO 5
#define PF_SLOT_GET_DATA 6
#define PF_SLOT_SET_DATA 7
#define PF_SLOT_LOCAL_UP 8
#define PF_SLOT_LOCAL_DOWN 9
#define PF_SLOT_ALLOC_PROC 10
#define PF_SLOT_FREE_PROC 11
#define PF_SLOT_SET_USER 12
#define PF_SLOT_SET_SO_RTN 13
#define PF_SLOT_STREAM_CLOSE 14
#define PF_SLOT_DUMMY 17
#define PF_SLOT_DO_SPECIAL 18

/* Shapes of the entry points, for hosts that call through the table. */
typedef int32_t (*VwStreamOpenFn)(ReaderHandle reader, int32_t fileId, int32_t unused, FileInfoRecord *info,
                                  PictInstance *instance);
typedef int32_t (*VwStreamSectionFn)(ReaderHandle reader, PictInstance *instance);
typedef int32_t (*VwStreamReadFn)(ReaderHandle reader, PictInstance *instance);
typedef int32_t (*VwStreamTellFn)(ReaderHandle reader, PictInstance *instance);
typedef int32_t (*VwStreamSeekFn)(ReaderHandle reader, PictInstance *instance);
typedef int32_t (*VwGetInfoFn)(void *answer, int32_t code);
typedef void (*VwGetDataFn)(void *buffer, PictInstance *instance);
typedef void (*VwSetDataFn)(const void *buffer, PictInstance *instance);
typedef void (*VwLocalUpFn)(HostFile *file, ReaderHandle *reader, PictInstance *instance);
typedef void (*VwLocalDownFn)(ReaderHandle reader, HostFile **file);
typedef PictInstance *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(PictInstance *instance);
typedef void (*VwSetUserFn)(uint32_t user1, uint32_t user2, PictInstance *instance);
typedef void (*VwSetSoRtnFn)(int32_t routineId, PfRoutine routine, PictInstance *instance);
typedef void (*VwStreamCloseFn)(ReaderHandle reader, PictInstance *instance);
typedef int32_t (*VwDoSpecialFn)(void);
typedef void (*VwGetRtnsFn)(FilterRoutineTable *table, int32_t hostVersion);

/* ------------------------------------------------------------------ */
/* Exported entry points                                                */
/* ------------------------------------------------------------------ */

PF_EXPORT void VwGetRtns(FilterRoutineTable *table, int32_t hostVersion);
PF_EXPORT int32_t VwGetInfo(void *answer, int32_t code);
PF_EXPORT PictInstance *VwAllocProc(void);
PF_EXPORT void VwFreeProc(PictInstance *instance);
PF_EXPORT void VwLocalUp(HostFile *file, ReaderHandle *reader, PictInstance *instance);
PF_EXPORT void VwLocalDown(ReaderHandle reader, HostFile **file);
PF_EXPORT void VwSetSoRtn(int32_t routineId, PfRoutine routine, PictInstance *instance);
PF_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, PictInstance *instance);
PF_EXPORT int32_t VwDoSpecial(void);
PF_EXPORT void VwGetData(void *buffer, PictInstance *instance);
PF_EXPORT void VwSetData(const void *buffer, PictInstance *instance);
PF_EXPORT int32_t VwStreamTell(ReaderHandle reader, PictInstance *instance);
PF_EXPORT int32_t VwStreamSeek(ReaderHandle reader, PictInstance *instance);
PF_EXPORT int32_t VwStreamOpen(ReaderHandle reader, int32_t fileId, int32_t unused, FileInfoRecord *info,
                               PictInstance *instance);
PF_EXPORT int32_t VwStreamSection(ReaderHandle reader, PictInstance *instance);
PF_EXPORT int32_t VwStreamRead(ReaderHandle reader, PictInstance *instance);
PF_EXPORT void VwStreamClose(ReaderHandle reader, PictInstance *instance);

/* The empty routine; also exported as VwGetSectionData, VwSetSectionData
 * and VwStreamReadRecord. A slot holding it does nothing and answers 0. */
PF_EXPORT void SODummy(void);

#ifdef __cplusplus
}
#endif

#endif /* PICTFILTER_PICTFILTER_H */
