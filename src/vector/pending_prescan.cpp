// Not yet built: until the pre-scan lands the section start behaves as if it
// found nothing: a solid white background brush, reader left in place.
#include "vector/vector.h"

void PrescanPicture(PictInstance *inst) {
  inst->state.drawingHeader.backgroundBrush = BrushRecord{PF_BRUSH_SOLID, 0x00FFFFFF, 0};
}
