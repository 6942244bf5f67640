// One conversion of pictconv render: a picture file rendered by the render
// library and written to PNG, SVG or PDF whole or not at all (an output
// file, pfout::OutputFile).
#ifndef PICTFILTER_TOOLS_PICTCONV_RENDER_JOB_H
#define PICTFILTER_TOOLS_PICTCONV_RENDER_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "memory_budget.h"
#include "output_file.h"
#include "pictfilter/pictfilter.h"
#include "pictfilter/pictrender.h"

namespace pictconv {

const char *FormatExtension(pictrender_format format);
// "png", "svg" or "pdf", in any case.
bool ParseFormat(const std::string &name, pictrender_format *format);
// From a path's extension (.png, .svg, .pdf in any case).
bool FormatForPath(const std::string &path, pictrender_format *format);

struct Job {
  std::string input;
  std::string output;
  pictrender_format format = PICTRENDER_FORMAT_PNG;
  double scale = 1;
  double dpi = 0;                               // above 0: pixels per inch, instead of the scale
  uint32_t width = 0, height = 0;               // above 0: fit the page into them, instead of the scale
  int background = PICTRENDER_BACKGROUND_WHITE; // a pictrender_background
  uint32_t backgroundColor = 0xFFFFFF;          // 0xRRGGBB, for PICTRENDER_BACKGROUND_COLOR
  bool antialias = true;
  long resource = -1;                           // at least 0: this resource of the input's container
  uint32_t extensions = PF_EXT_ALL;             // the filter's drawing extensions
  uint64_t maxPixels = PICTRENDER_DEFAULT_MAX_PIXELS;      // for each embedded image
  // Above 0: read as a paging host that goes back to the checkpoint before
  // the last one after every this many calls (PNG only).
  uint32_t checkpoints = 0;
  pfout::OutputOptions outputOptions;
  // When set, the job reserves its page and working set (JobNeed) from it
  // before it renders, and renders within that reservation.
  MemoryBudget *budget = nullptr;
};

struct JobResult {
  bool ok = false;
  std::string error;                 // names the file and what is wrong
  std::vector<std::string> warnings; // painted anyway
  bool sized = false;                // the page's size is known
  uint32_t width = 0, height = 0;    // the page in pixels
  double seconds = 0;                // from opening the input to the output in place
  bool closedPipe = false;           // standard output's reader went away
  bool reported = false;             // failed, and the message is already out
  // The page was written, but the picture could not be drawn whole: error
  // says "INPUT: partial: reason" (ok stays false: the input was not
  // converted whole).
  bool partial = false;
};

JobResult RunJob(const Job &job);

// Opens the job's input and tells its page's size in pixels. False with
// "INPUT: reason".
bool PageSize(const Job &job, uint32_t *width, uint32_t *height, std::string *error);

// Opens INPUT ("-" for standard input, a FIFO) as a render library
// document; with `resource` at least 0, that resource of INPUT's container.
// Null with "INPUT: reason".
pictrender_document *OpenDocument(const std::string &input, const pictrender_options &options, std::string *error,
                                  long resource = -1);

// Opens INPUT's container (of kind PICTRENDER_CONTAINER_NONE when INPUT is
// not one). Null with "INPUT: reason" when INPUT cannot be read.
pictrender_container *OpenContainer(const std::string &input, std::string *error);

} // namespace pictconv

#endif
