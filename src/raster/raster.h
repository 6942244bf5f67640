// Bitmaps and pixel patterns inside pictures, and the bitmap section.
#ifndef PICTFILTER_RASTER_RASTER_H
#define PICTFILTER_RASTER_RASTER_H

#include <cstdint>

#include "interface/instance.h"

// Bitmap opcodes inside a picture, each announced as an embedded object.
void OpBitsRect(PictInstance *inst);       // 0x90
void OpBitsRgn(PictInstance *inst);        // 0x91
void OpPackBitsRect(PictInstance *inst);   // 0x98
void OpPackBitsRgn(PictInstance *inst);    // 0x99
void OpDirectBitsRect(PictInstance *inst); // 0x9A
void OpDirectBitsRgn(PictInstance *inst);  // 0x9B

// The QuickTime image opcodes 0x8200 (compressed) and 0x8201 (uncompressed),
// under the QuickTime extension; the reader stands behind the opcode. Reads
// the length and announces the opcode as an embedded object of file type
// PF_FILE_QUICKTIME; true when it did (the loop then breaks as after a
// drawing opcode). The reader ends behind the opcode's data either way.
bool OpQuickTimeImage(PictInstance *inst, uint16_t op); // 0x8200, 0x8201

// Walks one bitmap record from its opcode to the end of its pixel data; the
// bytes walked, or 0 when it gave up.
uint32_t MeasureBitmapRecord(PictInstance *inst);

enum PixelPatternMode { kPixPatFromLoop = 0, kPixPatFromPrescan = 1 };
// BkPixPat, PnPixPat and FillPixPat; the reader stands behind the opcode.
void ReadPixelPattern(PictInstance *inst, int mode);

// Writes a 32-bit value at a byte offset of an embedding record.
void PutRecordLong(uint8_t *bytes, uint32_t offset, uint32_t value);
// Fills the embedded-object header of file type 5015: size, the constants,
// the object's width and height, the value at offset 136 (4 for a bitmap, 0
// for a pixel pattern), and the byte range of its record in the stream.
void FillEmbedHeader(EmbedHeaderRecord *header, int32_t width, int32_t height, uint32_t at136, uint32_t start,
                     uint32_t length);

// Sends the embedded object of index embedIndex: its begin, its header and
// its end. The caller raises embedIndex once it has used the index.
void AnnounceEmbeddedObject(PictInstance *inst, uint32_t tag, const EmbedHeaderRecord &header);
// Announces an embedded object drawn into the destination rectangle `dst`
// (left, top, right, bottom): its header, of file type `fileType`, then its
// placement; embedIndex moves on to the next object.
void AnnouncePlacedObject(PictInstance *inst, uint32_t fileType, const int32_t dst[4], uint32_t start,
                          uint32_t length);

// The largest byte count a packed row may claim, when there is none.
constexpr uint32_t kNoRowLimit = 0xFFFFFFFFu;
// Passes over `rows` rows of pixel data: rowBytes bytes each for pack types
// 1 and 2, else each led by its byte count (a word when rowBytes is above
// 250). False when a count was above `limit`; the reader then stands behind
// that count.
bool SkipPixelRows(PictInstance *inst, uint32_t rows, uint16_t rowBytes, uint16_t packType, uint32_t limit);

// VwStreamSection for the bitmap file type.
void StartBitmapSection(PictInstance *inst);
// VwStreamRead for the bitmap file type.
void SendBitmapRows(PictInstance *inst);

#endif
