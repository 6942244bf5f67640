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
#include "pictfilter/pictrender.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "picture_source.h"
#include "png_writer.h"

namespace pfrender {

enum class Format { Png, Svg, Pdf };

// One of cairo's pixels (0xAARRGGBB, colours multiplied by alpha) as
// straight R, G, B, A bytes.
inline void StraightRgba(uint32_t pixel, uint8_t *out) {
  uint32_t a = pixel >> 24;
  for (int c = 0; c < 3; ++c) {
    uint32_t v = (pixel >> (16 - 8 * c)) & 0xFF;
    out[c] = static_cast<uint8_t>(a == 255 ? v : a ? (v * 255 + a / 2) / a : 0);
  }
  out[3] = static_cast<uint8_t>(a);
}

struct PageOptions {
  // Pixels per picture unit; an SVG or PDF page is the frame in points
  // times this, with its pixels at the picture's resolution times this.
  double scale = 1;
  pfhost::BitmapLimits limits; // for each embedded image
  // Above 0: read as a paging host that goes back to the checkpoint before
  // the last one after every this many calls (pixels only).
  uint32_t checkpoints = 0;
  bool transparent = false; // leave the page transparent where nothing is drawn
  int64_t pageColor = -1;   // 0x00BBGGRR: a page of that colour where nothing is drawn; -1: the picture's
  bool antialias = true;    // smooth edges; QuickDraw drew hard ones
  int64_t extensions = -1;  // the drawing-extension mask; -1: as the process set it
  // Bytes the render may hold at once (the page, its working set, what a
  // vector page records of its bitmaps); 0: no bound.
  uint64_t memoryBudget = 0;
  bool genericFonts = false; // paint text in the generic families only
  // A page of pixels painted straight into the caller's bytes instead of an
  // image of its own: 4 bytes a pixel in cairo's order, rows `targetStride`
  // apart, `targetWidth` x `targetHeight` pixels. Used when the page fits
  // and the bytes are aligned as cairo needs them (the surface's data is
  // then `target`); otherwise the page gets its own image.
  uint8_t *target = nullptr;
  size_t targetStride = 0;
  uint32_t targetWidth = 0, targetHeight = 0;
};

struct PageResult {
  bool ok = false;
  pictrender_status status = PICTRENDER_ERROR_PICTURE; // of a failure
  std::string error;                 // names the input and what is wrong
  std::vector<std::string> warnings; // painted anyway
  // With ok: why the page is not the whole picture (its data ends early,
  // or its reading stopped), naming the input; empty for a whole page.
  std::string partial;
};

// Paints the picture named `name` onto an image surface (RGB24, or ARGB32
// with colours premultiplied for a transparent page). Null, with the
// result's message, when the bytes are not a picture or no page came of
// them. The caller destroys the surface.
cairo_surface_t *RenderToImage(std::shared_ptr<pfhost::FilterApi> api, const std::string &name,
                               const PictureSource &source, const PageOptions &options, PageResult *result);

// Paints the picture and writes it to `out` as PNG, SVG or PDF.
PageResult RenderToStream(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, const PictureSource &source,
                          Format format, const PageOptions &options, pfpng::Sink *out);

// The page as a PNG of the fewest bits that hold it: one-bit grey when
// every pixel is black or white, grey when every pixel is one of more than
// 16 greys, a palette of 1, 2, 4 or 8 bits when the page is opaque with 256
// colours at most, RGB when every pixel is opaque, else RGBA; written row
// by row from the surface.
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


} // namespace pfrender

#endif
