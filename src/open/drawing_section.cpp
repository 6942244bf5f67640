// The section start: a drawing for the picture file IDs, a bitmap otherwise.
#include "interface/routines.h"
#include "open/open.h"
#include "raster/raster.h"
#include "vector/vector.h"

void StartDrawingSection(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);

  SoSectionKind(inst, PF_SECTION_DRAWING);
  SetUpFontTable(inst);

  // The values the first restore looks up in the histories; they stand on
  // their own when a history could not be created.
  state.backColor = kWhiteColor;
  state.hiliteColor = kDefaultHiliteColor;
  state.textRatioNumer = 1;
  state.textRatioDenom = 1;
  state.penPatternBits = 64;
  state.rgbFillActive = 0;
  state.rgbFillColor = 0;

  PrescanPicture(inst);

  DrawingHeaderRecord &header = state.drawingHeader;
  header.size = sizeof(DrawingHeaderRecord);
  header.unitsPerInchX = 72;
  header.unitsPerInchY = 72;
  header.flags = 0x10000001;
  header.color = kWhiteColor;
  SoDrawingHeader(inst, &header);

  save.penColor = save.foreColor;
  save.polySuspended = 0;
  state.hiliteMode = 0;
  state.pictureEnded = 0;
  state.outOfMemory = 0;
  state.endedAt = 0;
  state.endedCallStart = 0;
  state.hostClipIsFrame = 1; // the host has been sent no clip
  state.hostTextFont = kNothingSent;
  state.hostTextCharSet = kNothingSent;
  state.hostTextHeight = kNothingSent;
  save.textSuppressed = 0;
  save.penPatternBlack = 1;
  save.fillPatternPlain = 1;
}

extern "C" {

PF_EXPORT int32_t VwStreamSection(ReaderHandle, PictInstance *inst) {
  if (IsPictureFileId(State(inst).fileId)) StartDrawingSection(inst);
  else StartBitmapSection(inst);
  return 0;
}

} // extern "C"
