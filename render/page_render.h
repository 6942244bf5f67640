// A picture read through the filter and painted onto a page: the render
// library's own interface, beneath its C one (pictrender.h). A picture comes
// from a source that opens it afresh for every reading: one handle reads the
// drawing, another the byte ranges of its embedded objects.
#ifndef PICTFILTER_RENDER_PAGE_RENDER_H
#define PICTFILTER_RENDER_PAGE_RENDER_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "painter.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "png_writer.h"

namespace pfrender {

enum class Format { Png, Svg, Pdf };

const char *FormatExtension(Format format);
// "png", "svg" or "pdf", in any case.
bool ParseFormat(const std::string &name, Format *format);
// From a path's extension (.png, .svg, .pdf in any case).
bool FormatForPath(const std::string &path, Format *format);

// The message for bytes that carry no picture signature.
extern const char kNotAPicture[];

// One open handle on a picture.
struct OpenedPicture {
  std::shared_ptr<void> owner; // keeps `file` open
  HostFile *file = nullptr;
  uint64_t size = 0;
};

// Opens a new handle on the picture; false with a message when it cannot.
using PictureSource = std::function<bool(OpenedPicture *, std::string *error)>;

// A file on disk, opened again for every handle.
PictureSource PathSource(const std::string &path);
// Bytes held in memory; every handle reads them through a range of its own.
PictureSource BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes);

struct PageOptions {
  double scale = 1;            // device units per picture unit
  pfhost::BitmapLimits limits; // for each embedded image
  // Above 0: read as a paging host that goes back to the checkpoint before
  // the last one after every this many calls (pixels only).
  uint32_t checkpoints = 0;
  bool transparent = false; // leave the page transparent where nothing is drawn
  bool antialias = true;    // smooth edges; QuickDraw drew hard ones
  int64_t extensions = -1;  // the drawing-extension mask; -1: as the process set it
  // Bytes the render may hold at once (the page, its working set, what a
  // vector page records of its bitmaps); 0: no bound.
  uint64_t memoryBudget = 0;
};

struct PageResult {
  bool ok = false;
  std::string error;                 // names the input and what is wrong
  std::vector<std::string> warnings; // painted anyway
};

// Paints the picture named `name` onto an image surface (ARGB32, colours
// premultiplied). Null, with the result's message, when the bytes are not a
// picture or no page came of them. The caller destroys the surface.
cairo_surface_t *RenderToImage(std::shared_ptr<pfhost::FilterApi> api, const std::string &name,
                               const PictureSource &source, const PageOptions &options, PageResult *result);

// Paints the picture and writes it to `out` as PNG, SVG or PDF.
PageResult RenderToStream(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, const PictureSource &source,
                          Format format, const PageOptions &options, pfpng::Sink *out);

// The page as a PNG of the fewest bits that hold it: one-bit grey when
// every pixel is black or white, grey when every pixel is a grey, RGB when
// every pixel is opaque, else RGBA; written row by row from the surface.
bool WritePagePng(cairo_surface_t *surface, pfpng::Sink *out, double dpiX, double dpiY, std::string *error);

// Paints picture bytes (any of the picture file IDs, detected) onto an image
// surface at `scale`, decoding embedded bitmaps with a second filter
// instance. Null with a message when the bytes are not a picture or the
// filter sent no drawing. The caller destroys the surface.
// With `checkpoints` above 0 the picture is read as a paging host does.
cairo_surface_t *PaintPictureToImage(std::shared_ptr<pfhost::FilterApi> api, const std::vector<uint8_t> &bytes,
                                     double scale, std::string *error, std::vector<std::string> *warnings = nullptr,
                                     uint32_t checkpoints = 0);

// The decoder the painter uses for embedded objects, handing their rows on
// in bands as they arrive: the object's byte range of `file` read as file ID
// 5015, or a QuickTime image decoded whole when its file type is
// PF_FILE_QUICKTIME. `owner` keeps `file` open.
Painter::BandDecoder FilterBandDecoder(std::shared_ptr<pfhost::FilterApi> api, std::shared_ptr<void> owner,
                                       HostFile *file, const pfhost::BitmapLimits &limits = {});


// The filter library for the render library and the programs on it, loaded
// once per process from beside this library or as the host library finds
// it (pfhost::DefaultFilterPath). Null with a message.
std::shared_ptr<pfhost::FilterApi> SharedFilter(std::string *error);

} // namespace pfrender

#endif
