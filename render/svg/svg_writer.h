// The SVG writer: plays a display list as an SVG document, writing each op
// as it is played and holding nothing of the document. A list may be
// played in pieces (ops from a position on, then more later): the writer
// keeps what it needs between calls (an open group, the clips, patterns
// and filters it has defined), so the paint core may hand it ops as they
// are recorded and drop them.
//
// What the page shows, in SVG's terms:
// - the page is the frame in points times the scale, its view box the
//   frame in picture units, stretched to fill it as a pixel page is;
// - fills and strokes are paths; an 8 x 8 pattern or a pixel pattern is a
//   <pattern>; the clip is a <clipPath>;
// - a run of text is a <text> in the run's face with its generic family as
//   the fallback, each piece placed where the page put it when the writer
//   can measure the face (a condensed run scaled to its width), so the
//   text can be searched and selected;
// - each image is one <image> of PNG data, a streamed image encoded into
//   the PNG as its bands arrive;
// - a group is a <g>, blended with the page by mix-blend-mode.
//
// Ids are numbered per document in the order of definition, so the same
// list gives the same bytes. The writer needs only the PNG writer: it has
// no cairo in it.
#ifndef PICTFILTER_RENDER_SVG_SVG_WRITER_H
#define PICTFILTER_RENDER_SVG_SVG_WRITER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/display_list.h"
#include "png_writer.h"

namespace pfrender::svg {

// The advance of `text` (UTF-8, part of `run`) in the face and style the
// run asks for, in picture units at the run's size; negative when it
// cannot be measured.
using TextMeasure =
    std::function<double(const core::DisplayList &list, const core::TextRun &run, const std::string &text)>;

struct WriterOptions {
  // Points per picture unit (the render's scale times 72 over the picture's
  // units per inch).
  double scale = 1;
  // The pixels of streamed images (none: they are left out).
  core::ImageSource images;
  // Measures text (none: each run is written whole from its start, its
  // space extra as word spacing, and never condensed).
  TextMeasure measure;
  // Bytes the writer may hold at once (a small image held whole to choose
  // its PNG's kind); 0: no bound.
  uint64_t memoryBudget = 0;
  // Asked before an image that must be held whole while it is decoded (a
  // QuickTime image) is decoded: false with a message refuses it. None:
  // it must fit memoryBudget.
  std::function<bool(uint64_t bytes, std::string *error)> reserve;
};

// What came of the last streamed image played.
struct ImageResult {
  bool played = false;  // a streamed image was played
  bool decoded = false; // its decoder went to its end
  bool begun = false;   // its size came, so some of it is on the page
  int32_t height = 0;
  int32_t heldRows = 0; // the rows its data holds whole
  bool overBudget = false;
  std::string error;    // why it was not decoded
};

class Writer {
public:
  Writer(pfpng::Sink *out, WriterOptions options);
  ~Writer();
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // Writes the document's head for the list's page. False with a message
  // when the page has no size or the write failed.
  bool BeginPage(const core::DisplayList &list, std::string *error);
  // Writes ops from .. to - 1 of `list` (a Page op is skipped). A group
  // may begin in one call and end in a later one.
  void Play(const core::DisplayList &list, size_t from, size_t to, ImageResult *lastImage = nullptr);
  // Closes the document and passes on what is buffered. False with a
  // message when a write failed (or the page was never begun).
  bool Finish(std::string *error);

  bool writeFailed() const;
  uint64_t bytesWritten() const;
  // What is gathered and not yet passed to the sink (a few tens of
  // kilobytes at most).
  size_t bytesHeld() const;

private:
  struct State;
  std::unique_ptr<State> s_;
};

// Text as XML character data: characters XML cannot hold are left out,
// bytes that are not UTF-8 become U+FFFD, and & < > " are escaped.
void AppendEscaped(std::string *out, const char *text, size_t length);

} // namespace pfrender::svg

#endif
