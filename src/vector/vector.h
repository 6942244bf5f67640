// The opcode interpreter of a picture: the loop, the state and colour
// opcodes, the pre-scan and the attribute history.
#ifndef PICTFILTER_VECTOR_VECTOR_H
#define PICTFILTER_VECTOR_VECTOR_H

#include <cstdint>

#include "interface/instance.h"

// The body of VwStreamRead for pictures.
void RunOpcodeLoop(ReaderHandle reader, PictInstance *inst);

// Sends the standing pen, transfer mode and colours again and looks the
// position-dependent state up for the reader's position.
void RestoreDrawingState(PictInstance *inst);

// Records a value of one history at the data position of its opcode; the
// entry becomes permanent when the call commits.
void RecordHistory(PictInstance *inst, HistoryTable table, uint32_t position, int32_t first, int32_t second);
// Makes the entries written during the call permanent.
void CommitAttrHistory(PictInstance *inst);
// The entry in force at a position; null when the table is absent.
const HistoryEntry *LookupHistory(PictInstance *inst, HistoryTable table, uint32_t position);

// Sends a clip to the box (left, top, right, bottom) and notes it as the
// host's.
void SendClip(PictInstance *inst, const int32_t box[4]);
// At the end of a call: what the call left in force, for the calls that
// begin where it ended.
void RecordCallState(PictInstance *inst);

// Maps a QuickDraw transfer mode to a raster operation and sends it.
void SendTransferMode(PictInstance *inst, uint16_t mode);
// The raster operation of a QuickDraw transfer mode.
int32_t RasterOpOfMode(uint16_t mode);
// A classic colour constant (or a packed RGB value) as 0x00BBGGRR.
uint32_t DecodeColorConstant(uint32_t value);
// Reads a 48-bit RGB colour and keeps the high byte of each component.
uint32_t ReadRgbColor(PictInstance *inst);

// Reads eight pattern bytes into the rows of a pattern record, filling its
// header, and counts the all-clear and all-set bytes; `bytes`, when given,
// receives the eight bytes as the picture holds them.
void ReadPatternRows(PictInstance *inst, PatternBitmapRecord *record, int *zeroBytes, int *fullBytes,
                     uint8_t *bytes = nullptr);
// Fills the constant header of a pattern record.
void FillPatternHeader(PatternBitmapRecord *record);
// Reads eight pattern bytes into a record of its own and registers them with
// the host, for the patterns that are sent once (the background pattern,
// RGB pixel patterns). False, with the bytes read past and nothing
// registered, when no record can be had; else *handle is the host's handle.
bool RegisterPattern(PictInstance *inst, uint32_t *handle);

// Walks the first opcodes of a picture for the frame, background brush and
// foreground colour, then returns the reader to where it started.
void PrescanPicture(PictInstance *inst);

#endif
