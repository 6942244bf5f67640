// The opcode loop of a picture: framing, the dispatch of every opcode value,
// the lengths by which unsupported opcodes are passed over, and the breaks.
#include <array>
#include <cstring>

#include "draw/draw.h"
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "raster/raster.h"
#include "reader/reader.h"
#include "vector/opcodes.h"
#include "vector/vector.h"

namespace {

using OpcodeHandler = void (*)(PictInstance *);

// What the loop does with an opcode of 0x00..0xFF.
enum OpcodeFate : uint8_t {
  kFateNothing,    // no data
  kFateSkip,       // a fixed number of bytes
  kFateLengthWord, // an unsigned 16-bit length, then that many bytes
  kFateLengthLong, // an unsigned 32-bit length, then that many bytes
  kFateSizeWord,   // a size word that counts itself, then the rest
  kFateHandler,    // a state, colour or comment handler
  kFateDrawing,    // HandleDrawingOpcode, followed by a break
  kFateEnd         // the end-of-picture opcode
};

struct OpcodeRule {
  OpcodeFate fate;
  uint8_t skip;
  OpcodeHandler handler;
};

void OpVersion(PictInstance *inst) {
  if (State(inst).version == 1) ReadByte(inst);
  else ReadWord(inst);
}

void OpChExtra(PictInstance *inst) { ReadWord(inst); }

void OpPixelPattern(PictInstance *inst) { ReadPixelPattern(inst, kPixPatFromLoop); }

constexpr void SetRange(std::array<OpcodeRule, 256> &rules, int first, int last, OpcodeRule rule) {
  for (int op = first; op <= last; ++op) rules[static_cast<size_t>(op)] = rule;
}

constexpr OpcodeRule Nothing() { return {kFateNothing, 0, nullptr}; }
constexpr OpcodeRule Skip(uint8_t n) { return {kFateSkip, n, nullptr}; }
constexpr OpcodeRule Handler(OpcodeHandler handler) { return {kFateHandler, 0, handler}; }
constexpr OpcodeRule Drawing() { return {kFateDrawing, 0, nullptr}; }
constexpr OpcodeRule Fate(OpcodeFate fate) { return {fate, 0, nullptr}; }

constexpr std::array<OpcodeRule, 256> BuildOpcodeRules() {
  std::array<OpcodeRule, 256> rules{};
  SetRange(rules, 0x00, 0xFF, Nothing());
  rules[0x01] = Handler(&OpClip);
  rules[0x02] = Skip(8); // BkPat: the pre-scan takes the background pattern
  rules[0x03] = Handler(&OpTxFont);
  rules[0x04] = Handler(&OpTxFace);
  rules[0x05] = Skip(2); // TxMode
  rules[0x06] = Handler(&OpSpExtra);
  rules[0x07] = Handler(&OpPnSize);
  rules[0x08] = Handler(&OpPnMode);
  rules[0x09] = Handler(&OpPnPat);
  rules[0x0A] = Handler(&OpFillPat);
  rules[0x0B] = Handler(&OpOvSize);
  rules[0x0C] = Handler(&OpOrigin);
  rules[0x0D] = Handler(&OpTxSize);
  rules[0x0E] = Handler(&OpFgColor);
  rules[0x0F] = Handler(&OpBkColor);
  rules[0x10] = Handler(&OpTxRatio);
  rules[0x11] = Handler(&OpVersion);
  SetRange(rules, 0x12, 0x14, Handler(&OpPixelPattern));
  rules[0x15] = Skip(2); // PnLocHFrac
  rules[0x16] = Handler(&OpChExtra);
  rules[0x1A] = Handler(&OpRGBFgCol);
  rules[0x1B] = Handler(&OpRGBBkCol);
  rules[0x1C] = Handler(&OpHiliteMode);
  rules[0x1D] = Handler(&OpHiliteColor);
  rules[0x1E] = Handler(&OpDefHilite);
  rules[0x1F] = Skip(6); // OpColor
  SetRange(rules, 0x20, 0x23, Drawing());
  SetRange(rules, 0x24, 0x27, Fate(kFateLengthWord));
  SetRange(rules, 0x28, 0x2B, Drawing());
  rules[0x2C] = Handler(&OpFontName);
  rules[0x2D] = Skip(10); // lineJustify
  rules[0x2E] = Fate(kFateLengthWord); // glyphState
  rules[0x2F] = Fate(kFateLengthWord);
  for (int shape = 0x30; shape <= 0x60; shape += 0x10) {
    SetRange(rules, shape, shape + 4, Drawing());
    SetRange(rules, shape + 8, shape + 0xC, Drawing());
  }
  SetRange(rules, 0x35, 0x37, Skip(8));
  SetRange(rules, 0x45, 0x47, Skip(8));
  SetRange(rules, 0x55, 0x57, Skip(8));
  SetRange(rules, 0x65, 0x67, Skip(12));
  SetRange(rules, 0x6D, 0x6F, Skip(4));
  SetRange(rules, 0x70, 0x74, Drawing());
  SetRange(rules, 0x75, 0x77, Fate(kFateSizeWord));
  SetRange(rules, 0x78, 0x7C, Drawing());
  SetRange(rules, 0x80, 0x84, Drawing());
  SetRange(rules, 0x85, 0x87, Fate(kFateSizeWord));
  SetRange(rules, 0x88, 0x8C, Drawing());
  SetRange(rules, 0x90, 0x91, Drawing());
  SetRange(rules, 0x92, 0x97, Fate(kFateLengthWord));
  SetRange(rules, 0x98, 0x9B, Drawing());
  SetRange(rules, 0x9C, 0x9F, Fate(kFateLengthWord));
  rules[0xA0] = Handler(&OpShortComment);
  rules[0xA1] = Handler(&OpLongComment);
  SetRange(rules, 0xA2, 0xAF, Fate(kFateLengthWord));
  SetRange(rules, 0xD0, 0xFE, Fate(kFateLengthLong));
  rules[0xFF] = Fate(kFateEnd);
  return rules;
}

constexpr std::array<OpcodeRule, 256> kOpcodeRules = BuildOpcodeRules();

// Opcodes above 0xFF, which only version 2 pictures hold.
void PassWideOpcode(PictInstance *inst, uint16_t op) {
  PictState &state = State(inst);
  uint32_t evenLength = static_cast<uint32_t>(op >> 8) * 2;
  if (op <= 0x0BFF || (op >= 0x7F00 && op <= 0x7FFF)) {
    SkipForward(inst, evenLength);
  } else if (op == 0x0C00) {
    SkipBytes(inst, 24); // HeaderOp
  } else if (op <= 0x7EFF) {
    SkipForward(inst, state.fileId == PF_FILE_PICT_V2 ? evenLength : 24);
  } else if (op <= 0x80FF) {
    // no data
  } else {
    state.dataLength = ReadLong(inst);
    SkipForward(inst, state.dataLength);
    if (op == 0xFFFF && state.dataLength == 0xFFFF) state.pictureEnded = 1;
  }
}

// Handles one opcode; true when it went to HandleDrawingOpcode.
bool DispatchOpcode(PictInstance *inst, uint16_t op) {
  PictState &state = State(inst);
  if (op > 0xFF) {
    if ((op == 0x8200 || op == 0x8201) && HasExtension(inst, PF_EXT_QUICKTIME)) return OpQuickTimeImage(inst, op);
    PassWideOpcode(inst, op);
    return false;
  }
  const OpcodeRule &rule = kOpcodeRules[op];
  switch (rule.fate) {
  case kFateNothing: return false;
  case kFateSkip: SkipBytes(inst, rule.skip); return false;
  case kFateLengthWord:
    state.dataLength = ReadWord(inst);
    SkipForward(inst, state.dataLength);
    return false;
  case kFateLengthLong:
    state.dataLength = ReadLong(inst);
    SkipForward(inst, state.dataLength);
    return false;
  case kFateSizeWord:
    // The size counts its own two bytes; a smaller size skips nothing more.
    state.dataLength = ReadWord(inst);
    if (state.dataLength > 2) SkipForward(inst, state.dataLength - 2);
    return false;
  case kFateHandler: rule.handler(inst); return false;
  case kFateDrawing: HandleDrawingOpcode(inst); return true;
  case kFateEnd: state.breakAnswer = SoBreak(inst, SO_BREAK_END); return false;
  }
  return false;
}

} // namespace

void RunOpcodeLoop(ReaderHandle, PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);

  // Once a history could not grow, nothing more is read: the state of what
  // follows could not be found again.
  if (state.outOfMemory) {
    SoAbort(inst, SO_ABORT_DATA_END);
    return;
  }

  bool endedBefore = state.pictureEnded != 0;
  state.callStart = CurrentPosition(inst);
  RestoreDrawingState(inst);
  state.breakAnswer = 0;
  std::memset(state.historyPending, 0, sizeof state.historyPending);

  while (!state.pictureEnded) {
    uint32_t reportsBefore = state.endOfDataReports;
    uint16_t op = save.polySuspended == 1 ? save.polyOpcode : ReadOpcode(inst);
    state.currentOpcode = op;
    bool drawn = DispatchOpcode(inst, op);

    uint32_t position = CurrentPosition(inst);
    if (position > state.endPosition && state.fileId != PF_FILE_PICT) state.pictureEnded = 1;
    if (state.version == 2 && (position & 1) != 0) ReadByte(inst);
    // A read that found the end of the data ends the picture, whatever the
    // file ID: the opcode in hand was finished with zeros, and reading on
    // would only yield more of them.
    if (state.endOfDataReports != reportsBefore) state.pictureEnded = 1;

    if (drawn) state.breakAnswer = SoBreak(inst, SO_BREAK_OBJECT);
    if (save.polySuspended == 1 || state.breakAnswer != 0) break;
  }

  RecordCallState(inst);
  CommitAttrHistory(inst);
  if (state.callPattern) {
    HeapFree(GetProcessHeap(), 0, state.callPattern);
    state.callPattern = nullptr;
  }
  if (state.pictureEnded) {
    if (!endedBefore) {
      state.endedAt = CurrentPosition(inst);
      state.endedCallStart = state.callStart;
    }
    SoAbort(inst, SO_ABORT_DATA_END);
  }
}
