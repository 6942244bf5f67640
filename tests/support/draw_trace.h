// Helpers for the tests of the drawing primitives: the trace of a picture
// with the drawing-state restore at the start of every read call left out,
// so that what a handler sent can be compared line by line.
#ifndef PICTFILTER_TESTS_SUPPORT_DRAW_TRACE_H
#define PICTFILTER_TESTS_SUPPORT_DRAW_TRACE_H

#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

// Every read call begins by sending the standing pen, transfer mode and the
// two colours again; the background colour is the last of them. After a
// return to a checkpoint, the origin, clip, font, text height and brush the
// host held there may go before them. The events of the read calls (not those of the open
// and the section start), each call's restore left out.
inline bool MayBeRestored(const pfhost::Event &e) {
  if (e.routine == SO_DRAW_ATTR || e.routine == SO_TEXT_FONT || e.routine == SO_TEXT_CHAR_SET ||
      e.routine == SO_TEXT_ATTR)
    return true;
  return e.routine == SO_DRAW_OBJECT &&
         (e.code == DrawObjClipBegin || e.code == DrawObjRectangle || e.code == DrawObjClipEnd);
}
inline std::vector<const pfhost::Event *> DrawnEvents(const std::vector<pfhost::Event> &events) {
  std::vector<const pfhost::Event *> out;
  uint32_t call = 0;
  bool restoring = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const pfhost::Event &e = events[i];
    if (e.readCall == 0) continue;
    if (e.readCall != call) {
      call = e.readCall;
      // Only skip a restore prefix that is really there.
      restoring = false;
      for (size_t j = i; j < events.size() && events[j].readCall == call; ++j) {
        if (events[j].routine == SO_DRAW_ATTR && events[j].code == DrawAttrBackColor) {
          restoring = true;
          break;
        }
        if (!MayBeRestored(events[j])) break;
      }
    }
    if (restoring) {
      if (e.routine == SO_DRAW_ATTR && e.code == DrawAttrBackColor) restoring = false;
      continue;
    }
    out.push_back(&e);
  }
  return out;
}

inline std::vector<std::string> DrawnLines(const std::vector<pfhost::Event> &events) {
  std::vector<std::string> lines;
  for (const pfhost::Event *e : DrawnEvents(events)) lines.push_back(e->Line());
  return lines;
}

// The drawn lines of a picture read with the default break answers (0 for
// every object break, 1 at the end of the picture): one read call.
inline std::vector<std::string> DrawnLinesOf(const PictBuilder &picture) {
  TraceRun run = RunBytes(picture.bytes, PF_FILE_PICT);
  return DrawnLines(run.Events());
}

// The same without the breaks, for comparing what was drawn.
inline std::vector<std::string> WithoutBreaks(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &line : lines)
    if (line.rfind("SoBreak ", 0) != 0 && line.rfind("SoAbort ", 0) != 0) out.push_back(line);
  return out;
}

#endif
