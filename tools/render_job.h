// One conversion of pictconv render: a picture file read through the
// filter, painted, and written to PNG, SVG or PDF by way of a temporary file
// in the output's folder that is renamed into place.
#ifndef PICTFILTER_TOOLS_RENDER_JOB_H
#define PICTFILTER_TOOLS_RENDER_JOB_H

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "render_painter.h"

namespace pfrender {

enum class Format { Png, Svg, Pdf };

const char *FormatExtension(Format format);
// "png", "svg" or "pdf", in any case.
bool ParseFormat(const std::string &name, Format *format);
// From a path's extension (.png, .svg, .pdf in any case).
bool FormatForPath(const std::string &path, Format *format);

struct Job {
  std::string input;
  std::string output;
  Format format = Format::Png;
  double scale = 1;
  pfhost::BitmapLimits limits; // for each embedded bitmap
  // Above 0: read as a paging host that goes back to the checkpoint before
  // the last one after every this many calls (PNG only).
  uint32_t checkpoints = 0;
  pfout::OutputOptions outputOptions;
};

struct JobResult {
  bool ok = false;
  std::string error;                 // names the file and what is wrong
  std::vector<std::string> warnings; // painted anyway
};

JobResult RunJob(std::shared_ptr<pfhost::FilterApi> api, const Job &job);

// Paints picture bytes (any of the picture file IDs, detected) onto an image
// surface at `scale`, decoding embedded bitmaps with a second filter
// instance. Null with a message when the bytes are not a picture or the
// filter sent no drawing. The caller destroys the surface.
// With `checkpoints` above 0 the picture is read as Job::checkpoints says.
cairo_surface_t *PaintPictureToImage(std::shared_ptr<pfhost::FilterApi> api, const std::vector<uint8_t> &bytes,
                                     double scale, std::string *error, std::vector<std::string> *warnings = nullptr,
                                     uint32_t checkpoints = 0);

// The decoder the painter uses for embedded objects: the object's byte range
// of `picture` read as file ID 5015, or decoded as a QuickTime image when
// its file type is PF_FILE_QUICKTIME.
Painter::ImageDecoder FilterImageDecoder(std::shared_ptr<pfhost::FilterApi> api,
                                         std::shared_ptr<pfhost::MemoryFile> picture,
                                         const pfhost::BitmapLimits &limits = {});
Painter::ImageDecoder FilterImageDecoder(std::shared_ptr<pfhost::FilterApi> api,
                                         std::shared_ptr<pfhost::DiskFile> picture,
                                         const pfhost::BitmapLimits &limits = {});

} // namespace pfrender

#endif
