// Text runs, 0x28..0x2B. A run is framed by the text origin, a begin and an
// end object; between them go the character attributes in force, the
// characters one by one and the end-of-line special character. The origin
// moves to where the run starts and is not advanced by the run's width.
#include "draw/draw.h"
#include "interface/routines.h"
#include "reader/reader.h"

namespace {

// Font IDs from here up belong to the double-byte scripts.
constexpr uint16_t kFirstScriptFont = 0x4000;
// The Macintosh gives each script a block of this many font IDs.
constexpr uint16_t kScriptFontBlock = 512;

struct ScriptCharSet {
  uint16_t script;
  uint32_t charSet; // bits 16..27: the code page of the script
};

const ScriptCharSet ScriptCharSetTable[] = {
    {1, 0x13A40000},  // Japanese, 932
    {2, 0x13B60000},  // Traditional Chinese, 950
    {3, 0x13B50000},  // Korean, 949
    {4, 0x14E80100},  // Arabic, 1256
    {5, 0x14E70100},  // Hebrew, 1255
    {6, 0x14E50100},  // Greek, 1253
    {25, 0x13A80000}, // Simplified Chinese, 936
};
constexpr uint32_t kDefaultCharSet = 0x10000100;

uint32_t CharSetOfFont(uint16_t fontId) {
  uint16_t script = static_cast<uint16_t>((fontId - kFirstScriptFont) / kScriptFontBlock + 1);
  for (const ScriptCharSet &entry : ScriptCharSetTable)
    if (entry.script == script) return entry.charSet;
  return kDefaultCharSet;
}

// The face bits that have a character attribute, in the order they are sent.
struct FaceAttribute {
  uint8_t faceBit;
  int32_t kind;
};
const FaceAttribute kFaceAttributes[] = {
    {0x01, PF_TEXT_BOLD}, {0x02, PF_TEXT_ITALIC}, {0x04, PF_TEXT_UNDERLINE},
    {0x08, PF_TEXT_OUTLINE}, {0x10, PF_TEXT_SHADOW},
};

int32_t AddWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The text size scaled by the vertical ratio, truncated toward zero. The
// product of a 16-bit ratio and a 16-bit size always fits in 32 bits.
int32_t ScaledTextHeight(PictInstance *inst) {
  const PictState &state = State(inst);
  int32_t denom = state.textRatioDenom != 0 ? state.textRatioDenom : 1;
  return static_cast<int32_t>(state.textRatioNumer) * static_cast<int32_t>(Save(inst).textSize) / denom;
}

bool FontIsKnown(PictInstance *inst, uint16_t fontId) {
  const PictState &state = State(inst);
  if (state.fontIdList == nullptr) return false;
  for (uint16_t i = 0; i < state.fontIdCount; ++i)
    if (state.fontIdList[i] == fontId) return true;
  return false;
}

// Single-byte text: the Macintosh en dash becomes a hyphen-minus, control
// characters and DEL are dropped, every other byte goes as it is.
void SendSingleByteText(PictInstance *inst, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t ch = ReadByte(inst);
    if (ch == 0xD0) ch = 0x2D;
    if (ch < 0x20 || ch == 0x7F) continue;
    SoTextChar(inst, ch);
  }
}

// Double-byte text: big-endian words, unfiltered. An odd byte at the end is
// half a character; a version 1 picture has no alignment to pass over it, so
// it is read here and not sent, and the next opcode is read from its place.
void SendDoubleByteText(PictInstance *inst, uint32_t count) {
  for (uint32_t i = 0; i < count / 2; ++i) SoTextChar(inst, ReadWord(inst));
  if ((count & 1) && State(inst).version == 1) ReadByte(inst);
}

// The common part of the four text opcodes, once the new origin and the
// count are known.
void SendTextRun(PictInstance *inst, int32_t x, int32_t y, uint32_t count) {
  SaveBlock &save = Save(inst);
  if (save.textSuppressed) {
    // Rotated text: its characters are passed over, but the origin moves.
    SkipForward(inst, count);
    save.textOrigin[0] = x;
    save.textOrigin[1] = y;
    return;
  }
  TextOriginRecord origin{x, AddWrapped(y, -ScaledTextHeight(inst)), 0, 0};
  SoDrawObject(inst, DrawObjTextOrigin, sizeof origin, &origin);
  SoDrawObject(inst, DrawObjTextBegin, 0, nullptr);
  EmitTextAttributes(inst);
  if (save.textFont < kFirstScriptFont)
    SendSingleByteText(inst, count);
  else
    SendDoubleByteText(inst, count);
  SoTextSpecial(inst, SO_TEXT_SPECIAL_END_LINE);
  SoDrawObject(inst, DrawObjTextEnd, 0, nullptr);
  save.textOrigin[0] = x;
  save.textOrigin[1] = y;
}

// DHText and DVText have two bytes of data before the text; in a version 2
// picture an odd count leaves the word-alignment pad byte, which is read as
// part of the text.
uint32_t PaddedCount(PictInstance *inst, uint32_t count) {
  if (State(inst).version == 2 && (count & 1)) return count + 1;
  return count;
}

} // namespace

void EmitTextAttributes(PictInstance *inst) {
  const SaveBlock &save = Save(inst);
  for (const FaceAttribute &face : kFaceAttributes) SoTextAttr(inst, PF_TEXT_ATTR_TOGGLE, face.kind, 0);
  for (const FaceAttribute &face : kFaceAttributes)
    if (save.textFace & face.faceBit) SoTextAttr(inst, PF_TEXT_ATTR_TOGGLE, face.kind, 1);

  uint16_t height = static_cast<uint16_t>(ScaledTextHeight(inst));
  if (height != 0) SoTextAttr(inst, PF_TEXT_ATTR_HEIGHT, height, 0);

  if (FontIsKnown(inst, save.textFont)) {
    SoTextFont(inst, save.textFont);
    if (save.textFont >= kFirstScriptFont) SoTextCharSet(inst, CharSetOfFont(save.textFont));
  }
  SoTextProperty(inst, PF_TEXT_PROPERTY_SPACE_EXTRA, State(inst).spaceExtra);
}

void OpLongText(PictInstance *inst) {
  int32_t y = ReadSignedWord(inst);
  int32_t x = ReadSignedWord(inst);
  uint32_t count = ReadByte(inst);
  SendTextRun(inst, x, y, count);
}

void OpDHText(PictInstance *inst) {
  const SaveBlock &save = Save(inst);
  int32_t dh = ReadByte(inst);
  uint32_t count = PaddedCount(inst, ReadByte(inst));
  SendTextRun(inst, AddWrapped(save.textOrigin[0], dh), save.textOrigin[1], count);
}

void OpDVText(PictInstance *inst) {
  const SaveBlock &save = Save(inst);
  int32_t dv = ReadByte(inst);
  uint32_t count = PaddedCount(inst, ReadByte(inst));
  SendTextRun(inst, save.textOrigin[0], AddWrapped(save.textOrigin[1], dv), count);
}

void OpDHDVText(PictInstance *inst) {
  const SaveBlock &save = Save(inst);
  int32_t dh = ReadByte(inst);
  int32_t dv = ReadByte(inst);
  uint32_t count = ReadByte(inst);
  SendTextRun(inst, AddWrapped(save.textOrigin[0], dh), AddWrapped(save.textOrigin[1], dv), count);
}
