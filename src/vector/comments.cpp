// Picture comments: the text rotation and dashed-line brackets are kept, the
// rest is passed over.
#include "reader/reader.h"
#include "vector/opcodes.h"

namespace {

constexpr uint16_t kCommentTextBegin = 150;
constexpr uint16_t kCommentTextEnd = 151;
constexpr uint16_t kCommentDashedLine = 180;
constexpr uint16_t kCommentDashedStop = 181;

} // namespace

void OpShortComment(PictInstance *inst) {
  uint16_t kind = ReadWord(inst);
  if (kind == kCommentTextEnd) Save(inst).textSuppressed = 0;
  else if (kind == kCommentDashedStop) Save(inst).linesSuppressed = 0;
}

void OpLongComment(PictInstance *inst) {
  PictState &state = State(inst);
  uint16_t kind = ReadWord(inst);
  state.dataLength = ReadWord(inst);
  if (kind == kCommentTextBegin) {
    // The comment ends where its length says. One too short to hold the
    // angle holds no rotation, and the bytes behind it belong to the next
    // opcode.
    if (state.dataLength < 4) {
      Save(inst).textSuppressed = 0;
      SkipForward(inst, state.dataLength);
      return;
    }
    ReadWord(inst); // justification and flip
    int32_t angle = ReadSignedWord(inst);
    Save(inst).textSuppressed = (angle % 360) != 0 ? 1 : 0;
    SkipForward(inst, state.dataLength - 4);
    return;
  }
  if (kind == kCommentDashedLine) Save(inst).linesSuppressed = 1;
  SkipForward(inst, state.dataLength);
}
