// The area of a region, for a host that asks for regions to be drawn: the
// region's scan-line data turned into disjoint rectangles, each drawn with
// the verb's brush and no pen, and for FrameRgn the outline inside the
// region with the pen size.
//
// A region is its size word (which counts itself), its bounding box and,
// unless it is a plain rectangle of 10 bytes, scan lines: a line is its y,
// then the x positions at which the inside begins or ends differently from
// the line before (in ascending pairs), ended by 0x7FFF; the lines end with
// a y of 0x7FFF. The rows between two lines are alike. The decoder keeps
// only the rows around one band, so its memory follows the inversion points
// of a scan line, whatever the region's size. Data that breaks these rules
// ends the region's drawing where it stands; reading goes on behind the
// region as its size says.
#include <algorithm>

#include "draw/draw.h"
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"

namespace {

constexpr int32_t kRegionEnd = 0x7FFF;
constexpr uint16_t kRectangularRegionSize = 10;

// A growing list of x positions, from the heap.
struct Points {
  int32_t *x = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

bool Reserve(Points *p, uint32_t wanted) {
  if (wanted <= p->capacity) return true;
  uint32_t capacity = p->capacity ? p->capacity : 16;
  while (capacity < wanted) capacity *= 2;
  HANDLE heap = GetProcessHeap();
  void *grown = p->x ? HeapReAlloc(heap, 0, p->x, capacity * sizeof(int32_t))
                     : HeapAlloc(heap, 0, capacity * sizeof(int32_t));
  if (!grown) return false;
  p->x = static_cast<int32_t *>(grown);
  p->capacity = capacity;
  return true;
}

bool Push(Points *p, int32_t x) {
  if (!Reserve(p, p->count + 1)) return false;
  p->x[p->count++] = x;
  return true;
}

void Release(Points *p) {
  if (p->x) HeapFree(GetProcessHeap(), 0, p->x);
  *p = Points{};
}

// out = a with the points of b toggled (both ascending): the row after a
// scan line's inversion points.
bool Toggle(const Points &a, const Points &b, Points *out) {
  out->count = 0;
  if (!Reserve(out, a.count + b.count)) return false;
  uint32_t i = 0, j = 0;
  while (i < a.count || j < b.count) {
    if (j == b.count || (i < a.count && a.x[i] < b.x[j])) out->x[out->count++] = a.x[i++];
    else if (i == a.count || b.x[j] < a.x[i]) out->x[out->count++] = b.x[j++];
    else {
      ++i;
      ++j;
    }
  }
  return true;
}

// Whether x lies inside a row: an odd number of its points at or left of x.
// `cursor` walks forward with ascending x.
bool Inside(const Points &row, int32_t x, uint32_t *cursor) {
  while (*cursor < row.count && row.x[*cursor] <= x) ++*cursor;
  return (*cursor & 1) != 0;
}

struct RegionDraw {
  PictInstance *inst = nullptr;
  int verb = 0;
  bool begun = false;     // the verb's setup has gone to the host
  int32_t penWidth = 0;   // FrameRgn: the pen's size
  int32_t penHeight = 0;
  Points above, band, below, line; // the rows around a band, and a scan line
  Points shrunkBand, shrunkAbove, shrunkBelow, cuts; // FrameRgn's work
  // The other verbs: the row where each span of the band began, and the
  // same for the row below while it is worked out.
  Points starts, newStarts;
  // Rectangles this region may still send: a bound on the work a small
  // region can cause, far above what real regions need.
  uint64_t rectsLeft = 0;
};

void SendRegionRect(RegionDraw *d, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left >= right || top >= bottom || d->rectsLeft == 0) return;
  d->rectsLeft--;
  PictInstance *inst = d->inst;
  if (!d->begun) {
    d->begun = true;
    if (d->verb == kVerbFrame) {
      // The outline is painted as an area in the pen's pattern.
      SendBrush(inst, State(inst).penPatternBrush);
      SendPen(inst, PenRecord{PF_PEN_NONE, 0, 0, static_cast<int32_t>(Save(inst).foreColor)});
    } else {
      SendVerbSetup(inst, d->verb);
      if (d->verb == kVerbInvert && !HasExtension(inst, PF_EXT_INVERT_NO_PEN))
        SendPen(inst, PenRecord{PF_PEN_NONE, 0, 0, static_cast<int32_t>(Save(inst).foreColor)});
    }
  }
  RectRecord rect{left, top, right, bottom};
  SoDrawObject(inst, DrawObjRectangle, sizeof rect, &rect);
}

void FinishRegionDraw(RegionDraw *d) {
  PictInstance *inst = d->inst;
  if (d->begun) {
    if (d->verb == kVerbFrame) {
      SendPen(inst, State(inst).currentPen);
    } else {
      SendVerbClosing(inst, d->verb);
      if (d->verb == kVerbInvert && !HasExtension(inst, PF_EXT_INVERT_NO_PEN)) SendPen(inst, State(inst).currentPen);
    }
  }
  Release(&d->above);
  Release(&d->band);
  Release(&d->below);
  Release(&d->line);
  Release(&d->cuts);
  Release(&d->shrunkBand);
  Release(&d->shrunkAbove);
  Release(&d->shrunkBelow);
  Release(&d->starts);
  Release(&d->newStarts);
}

// The rows top..bottom of the band as rectangles, one per span.
void SendBandArea(RegionDraw *d, int32_t top, int32_t bottom) {
  for (uint32_t k = 0; k + 1 < d->band.count; k += 2) SendRegionRect(d, d->band.x[k], top, d->band.x[k + 1], bottom);
}

// The verbs but Frame, at the scan line y that turns the band into the row
// below: every span of the band that does not go on unchanged ends in a
// rectangle from the row where it began; the spans of the row below that
// are new begin at y. So the rectangles follow the changes of the data,
// not the number of its bands.
bool MergeRows(RegionDraw *d, int32_t y) {
  const Points &band = d->band, &below = d->below;
  Points &newStarts = d->newStarts;
  newStarts.count = 0;
  if (!Reserve(&newStarts, below.count / 2)) return false;
  uint32_t i = 0, j = 0; // pair indices times two
  while (i + 1 < band.count || j + 1 < below.count) {
    bool bandLeft = i + 1 < band.count, belowLeft = j + 1 < below.count;
    if (bandLeft && belowLeft && band.x[i] == below.x[j] && band.x[i + 1] == below.x[j + 1]) {
      newStarts.x[newStarts.count++] = d->starts.x[i / 2];
      i += 2;
      j += 2;
    } else if (!belowLeft || (bandLeft && band.x[i] <= below.x[j])) {
      SendRegionRect(d, band.x[i], d->starts.x[i / 2], band.x[i + 1], y);
      i += 2;
    } else {
      newStarts.x[newStarts.count++] = y;
      j += 2;
    }
  }
  Points kept = d->starts;
  d->starts = d->newStarts;
  d->newStarts = kept;
  return true;
}

// The spans still open when the scan lines end early end at the last line read.
void CloseOpenSpans(RegionDraw *d, int32_t y) {
  if (d->verb == kVerbFrame) return;
  for (uint32_t k = 0; k + 1 < d->band.count; k += 2) SendRegionRect(d, d->band.x[k], d->starts.x[k / 2], d->band.x[k + 1], y);
  d->band.count = 0;
}

// out = the spans of a row, each narrowed by w at both ends: the x whose
// whole reach of the pen's width lies inside the row.
bool Shrink(const Points &row, int32_t w, Points *out) {
  out->count = 0;
  if (!Reserve(out, row.count)) return false;
  for (uint32_t k = 0; k + 1 < row.count; k += 2) {
    int64_t a = static_cast<int64_t>(row.x[k]) + w, b = static_cast<int64_t>(row.x[k + 1]) - w;
    if (a >= b) continue;
    out->x[out->count++] = static_cast<int32_t>(a);
    out->x[out->count++] = static_cast<int32_t>(b);
  }
  return true;
}

// One strip of rows of a band for FrameRgn: the band's pixels whose reach
// of the pen (its width to either side, and into the rows above and/or
// below when they are within its height) leaves the region.
bool SendFrameStrip(RegionDraw *d, int32_t top, int32_t bottom, bool nearTop, bool nearBottom) {
  if (top >= bottom) return true;
  Points *keep[3] = {&d->shrunkBand, &d->shrunkAbove, &d->shrunkBelow};
  if (!Shrink(d->band, d->penWidth, keep[0])) return false;
  if (!Shrink(nearTop ? d->above : Points{}, d->penWidth, keep[1])) return false;
  if (!Shrink(nearBottom ? d->below : Points{}, d->penWidth, keep[2])) return false;
  Points &cuts = d->cuts;
  cuts.count = 0;
  if (!Reserve(&cuts, d->band.count + keep[0]->count + keep[1]->count + keep[2]->count)) return false;
  for (uint32_t k = 0; k < d->band.count; ++k) cuts.x[cuts.count++] = d->band.x[k];
  for (int i = 0; i < 3; ++i) {
    if ((i == 1 && !nearTop) || (i == 2 && !nearBottom)) continue;
    for (uint32_t k = 0; k < keep[i]->count; ++k) cuts.x[cuts.count++] = keep[i]->x[k];
  }
  std::sort(cuts.x, cuts.x + cuts.count);
  cuts.count = static_cast<uint32_t>(std::unique(cuts.x, cuts.x + cuts.count) - cuts.x);

  // Each piece between two cuts is wholly in the frame or wholly out of it;
  // neighbouring pieces in the frame make one rectangle.
  uint32_t cursor[4] = {0, 0, 0, 0};
  bool open = false;
  int32_t openedAt = 0;
  for (uint32_t i = 0; i + 1 < cuts.count; ++i) {
    int32_t x = cuts.x[i];
    bool inside = Inside(d->band, x, &cursor[0]);
    bool kept = Inside(*keep[0], x, &cursor[1]);
    if (nearTop && !Inside(*keep[1], x, &cursor[2])) kept = false;
    if (nearBottom && !Inside(*keep[2], x, &cursor[3])) kept = false;
    bool framed = inside && !kept;
    if (framed && !open) {
      open = true;
      openedAt = x;
    } else if (!framed && open) {
      open = false;
      SendRegionRect(d, openedAt, top, x, bottom);
    }
  }
  if (open) SendRegionRect(d, openedAt, top, cuts.x[cuts.count - 1], bottom);
  return true;
}

// The rows top..bottom of the band as FrameRgn draws them: the rows within
// the pen's height of the band's top see the row above, those within it of
// the bottom the row below, and in a band lower than two pens both.
bool SendBandFrame(RegionDraw *d, int32_t top, int32_t bottom) {
  int64_t h = d->penHeight;
  int32_t topEnd = static_cast<int32_t>(std::min<int64_t>(top + h, bottom));
  int32_t bottomStart = static_cast<int32_t>(std::max<int64_t>(bottom - h, top));
  if (topEnd <= bottomStart)
    return SendFrameStrip(d, top, topEnd, true, false) && SendFrameStrip(d, topEnd, bottomStart, false, false) &&
           SendFrameStrip(d, bottomStart, bottom, false, true);
  return SendFrameStrip(d, top, bottomStart, true, false) && SendFrameStrip(d, bottomStart, topEnd, true, true) &&
         SendFrameStrip(d, topEnd, bottom, false, true);
}

bool SendBand(RegionDraw *d, int32_t top, int32_t bottom) {
  if (d->verb != kVerbFrame) {
    SendBandArea(d, top, bottom);
    return true;
  }
  return SendBandFrame(d, top, bottom);
}

// Reads the scan lines up to `end`; false when they break the rules.
bool ReadScanLinesUntilFault(RegionDraw *d, uint32_t end, int32_t *lastLine) {
  PictInstance *inst = d->inst;
  PictState &state = State(inst);
  uint32_t reportsBefore = state.endOfDataReports;
  auto readWord = [&](int32_t *value) {
    if (CurrentPosition(inst) + 2 > end) return false;
    *value = ReadSignedWord(inst);
    return state.endOfDataReports == reportsBefore;
  };
  bool haveBand = false;
  int32_t bandTop = 0;
  for (;;) {
    int32_t y;
    if (!readWord(&y)) return false;
    if (y == kRegionEnd) return !haveBand || d->band.count == 0;
    if (haveBand && y <= bandTop) return false;
    if (d->rectsLeft == 0) return false;
    d->line.count = 0;
    for (;;) {
      int32_t x;
      if (!readWord(&x)) return false;
      if (x == kRegionEnd) break;
      if (d->line.count > 0 && x <= d->line.x[d->line.count - 1]) return false;
      if (!Push(&d->line, x)) return false;
    }
    if ((d->line.count & 1) != 0) return false;
    if (!Toggle(d->band, d->line, &d->below)) return false;
    if (d->verb != kVerbFrame) {
      if (!MergeRows(d, y)) return false;
    } else if (haveBand && !SendBand(d, bandTop, y)) {
      return false;
    }
    // The band moves down: its row is the one above, the new row the band.
    Points oldAbove = d->above;
    d->above = d->band;
    d->band = d->below;
    d->below = oldAbove;
    haveBand = true;
    bandTop = y;
    *lastLine = y;
  }
}

// Reads the scan lines up to `end`; false when they break the rules, after
// drawing what the lines before the fault made certain.
bool ReadScanLines(RegionDraw *d, uint32_t end) {
  int32_t lastLine = 0;
  if (ReadScanLinesUntilFault(d, end, &lastLine)) return true;
  CloseOpenSpans(d, lastLine);
  return false;
}

} // namespace

void DrawRegionArea(PictInstance *inst, int verb) {
  uint32_t start = CurrentPosition(inst);
  uint16_t rgnSize = ReadWord(inst);
  uint32_t end = start + rgnSize;
  if (rgnSize < kRectangularRegionSize) {
    // Not even a bounding box: nothing to draw; what the size covers is
    // read past as the reference reading does.
    if (rgnSize > 2) SkipForward(inst, static_cast<uint32_t>(rgnSize) - 2);
    return;
  }
  RegionDraw d;
  d.inst = inst;
  d.verb = verb;
  d.rectsLeft = 8ull * rgnSize + 64;
  int32_t size = Save(inst).penSize;
  d.penWidth = size;
  d.penHeight = size;
  // FrameRgn with no pen draws nothing.
  bool draws = verb != kVerbFrame || size > 0;
  int32_t box[4];
  uint32_t reportsBefore = State(inst).endOfDataReports;
  ReadRect(inst, box);
  if (draws && State(inst).endOfDataReports == reportsBefore) {
    if (rgnSize == kRectangularRegionSize) {
      if (box[0] < box[2] && box[1] < box[3] && Push(&d.band, box[0]) && Push(&d.band, box[2]))
        SendBand(&d, box[1], box[3]);
    } else {
      ReadScanLines(&d, end);
    }
  }
  FinishRegionDraw(&d);
  uint32_t position = CurrentPosition(inst);
  if (position < end) SkipForward(inst, end - position);
}
