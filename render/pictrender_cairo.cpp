// The render library's C interface, its painting half: pages of pixels,
// PNG, SVG and PDF, and embedded objects decoded to pixels, with cairo.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document.h"
#include "outcome.h"
#include "page_render.h"
#include "pictfilter/pictrender.h"

using pfrender::Fail;
using pfrender::KnowEmbedded;

namespace {

// Turns a caller's options, or null, into a full and checked structure in ro. On false, why holds
// the reason and ro must not be used. The scale is left to ScaleFor, because whether it matters
// depends on the other fields.
bool ReadRenderOptions(const pictrender_render_options *given, pictrender_render_options *ro, std::string *why) {
  pictrender_render_options_init(ro);
  if (!given) return true;
  // The size is judged before anything else is read. It must reach at least to the end of
  // checkpoints and be no larger than the structure known here.
  if (given->struct_size < offsetof(pictrender_render_options, checkpoints) + sizeof(uint32_t) ||
      given->struct_size > sizeof *ro) {
    *why = "the render options' struct_size " + std::to_string(given->struct_size) + " is not one this library knows";
    return false;
  }
  // Only the bytes the caller has are copied over the defaults; a field beyond them, such as
  // background_color in a shorter structure, keeps its default of white.
  std::memcpy(ro, given, given->struct_size);
  ro->struct_size = sizeof *ro;
  if (ro->background != PICTRENDER_BACKGROUND_WHITE && ro->background != PICTRENDER_BACKGROUND_TRANSPARENT &&
      ro->background != PICTRENDER_BACKGROUND_COLOR) {
    *why = "no such background: " + std::to_string(ro->background);
    return false;
  }
  // A NaN passes the comparison with 0 unnoticed, so it needs the test for a finite number.
  if (!std::isfinite(ro->dpi) || ro->dpi < 0) {
    *why = "the dpi must be 0 (by scale) or a finite number above 0";
    return false;
  }
  return true;
}

// The scale a render's options ask for (read by ReadRenderOptions).
bool ScaleFor(const pictrender_document *doc, const pictrender_render_options *ro, double *scale) {
  const pictrender_info &info = doc->info;
  double w = static_cast<double>(info.frame_right) - info.frame_left;
  double h = static_cast<double>(info.frame_bottom) - info.frame_top;
  // A size in pixels goes before dpi, and dpi before scale. With both sides given the smaller
  // factor wins, so the page fits inside them and keeps its shape: a frame of 400 x 200 asked for
  // at 100 x 100 gives factors 0.25 and 0.5, and a page of 100 x 50.
  if (ro->width > 0 || ro->height > 0) {
    // An empty frame cannot be fitted to a size, and dividing by its sides would give no usable
    // scale.
    if (!(w > 0) || !(h > 0)) return false;
    double sx = ro->width > 0 ? ro->width / w : 0, sy = ro->height > 0 ? ro->height / h : 0;
    *scale = sx > 0 && sy > 0 ? std::min(sx, sy) : sx > 0 ? sx : sy;
  } else if (ro->dpi > 0) {
    *scale = ro->dpi / info.resolution_x;
  } else {
    *scale = ro->scale;
  }
  // Holds for all three ways above, so a scale of 0, a negative one, a NaN or one over 64 is
  // refused here wherever it came from.
  return std::isfinite(*scale) && *scale > 0 && *scale <= 64;
}

// The scale of a render, from options checked: PICTRENDER_OK, or
// PICTRENDER_ERROR_ARGUMENT with the reason.
pictrender_status RenderScale(const pictrender_document *doc, const pictrender_render_options *given,
                              pictrender_render_options *ro, double *scale, std::string *why) {
  // Every render and every question for a page's size goes through here, so they agree on one
  // scale for the same options.
  if (!ReadRenderOptions(given, ro, why)) return PICTRENDER_ERROR_ARGUMENT;
  if (!ScaleFor(doc, ro, scale)) {
    *why = "no page of that size";
    return PICTRENDER_ERROR_ARGUMENT;
  }
  const pictrender_info &info = doc->info;
  double w = (static_cast<double>(info.frame_right) - info.frame_left) * *scale;
  double h = (static_cast<double>(info.frame_bottom) - info.frame_top) * *scale;
  // Without this a side of half a pixel would be rounded up to 1 in pictrender_page_size. A frame
  // of 1000 x 10 at 0.05 gives 50 x 0.5 and is refused as too low. A frame that is empty to begin
  // with is let through here, for pictrender_page_size to refuse.
  if (w > 0 && h > 0 && (w < 1 || h < 1)) {
    *why = "at that size the page would be under one pixel " + std::string(w < 1 ? "wide" : "high");
    return PICTRENDER_ERROR_ARGUMENT;
  }
  return PICTRENDER_OK;
}

// Joins the two sets of options into one for the page: limits, fonts and antialiasing come from
// the opening of the document, background and checkpoints from this render. ro must have come out
// of ReadRenderOptions; a null ro leaves the page's own defaults for its part.
pfrender::PageOptions PageOptionsFor(const pictrender_document *doc, const pictrender_render_options *ro, double scale) {
  pfrender::PageOptions page;
  page.scale = scale;
  page.limits.maxPixels = doc->options.max_pixels;
  page.antialias = doc->options.antialias != 0;
  page.extensions = doc->options.extensions;
  page.memoryBudget = doc->options.memory_budget;
  page.genericFonts = doc->options.fonts == PICTRENDER_FONTS_GENERIC;
  if (ro) {
    page.transparent = ro->background == PICTRENDER_BACKGROUND_TRANSPARENT;
    if (ro->background == PICTRENDER_BACKGROUND_COLOR &&
        ro->struct_size >= offsetof(pictrender_render_options, background_color) + sizeof ro->background_color) {
      uint32_t rgb = ro->background_color;
      // Red and blue change places: 0x112233 becomes 0x332211.
      page.pageColor = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    }
    page.checkpoints = ro->checkpoints;
  }
  return page;
}

// Passes encoded output to the caller's write function. A failure sticks: after the first one
// write is not called again, and every later Write returns false.
class CallbackSink : public pfpng::Sink {
public:
  CallbackSink(pictrender_write_func write, void *closure) : write_(write), closure_(closure) {}
  bool Write(const void *data, size_t length) override {
    if (failed_) return false;
    // An empty piece is not passed on, so the caller's function never sees a length of 0.
    if (length && write_(closure_, static_cast<const uint8_t *>(data), length) != 0) failed_ = true;
    return !failed_;
  }
  // Lets pictrender_render_to tell a failed write from a failed render.
  bool failed() const { return failed_; }

private:
  pictrender_write_func write_;
  void *closure_;
  bool failed_ = false;
};

// Paints the page to a cairo surface, which the caller must destroy. The surface, not the status,
// tells whether there is a page: PICTRENDER_PARTIAL comes with one. A caller may offer its own
// buffer in into for the page to be painted in.
pictrender_status RenderSurface(pictrender_document *doc, const pictrender_render_options *ro,
                                cairo_surface_t **surface, uint8_t *into = nullptr, size_t intoStride = 0,
                                uint32_t intoWidth = 0, uint32_t intoHeight = 0) {
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(doc, ro, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(doc, PICTRENDER_ERROR_ARGUMENT, doc->name + ": " + why);
  pfrender::PageResult result;
  // The warnings are those of the latest render; old ones must not survive a render that fails.
  doc->warnings.clear();
  pfrender::PageOptions page = PageOptionsFor(doc, &checked, scale);
  page.target = into;
  page.targetStride = intoStride;
  page.targetWidth = intoWidth;
  page.targetHeight = intoHeight;
  *surface = pfrender::RenderToImage(doc->api, doc->name, doc->source, page, &result);
  doc->warnings = result.warnings;
  if (!*surface) return Fail(doc, result.status, result.error);
  // The page is there but incomplete. The reason goes to the document as an error's would, and
  // *surface stays set.
  if (!result.partial.empty()) return Fail(doc, PICTRENDER_PARTIAL, result.partial);
  return PICTRENDER_OK;
}

// Copies cairo's premultiplied ARGB32 into straight RGBA rows. The page may
// have been painted in `pixels` itself: each pixel is read whole before its
// bytes are written, so the rows turn in place.
void CopyRgba(cairo_surface_t *surface, uint8_t *pixels, size_t stride, uint32_t width, uint32_t height) {
  // Cairo may still hold drawing back; the pixels may be read directly only after a flush.
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int from = cairo_image_surface_get_stride(surface);
  // In a surface without alpha the top byte of a pixel is undefined, so it is set to 0xFF below;
  // otherwise opaque pixels could come out transparent.
  bool opaque = cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32;
  // The surface may be smaller than the page asked for. Reading stops at its edges, and the rest
  // of each row and the rows below are filled with 0, which is transparent black.
  uint32_t w = std::min<uint32_t>(width, static_cast<uint32_t>(cairo_image_surface_get_width(surface)));
  uint32_t h = std::min<uint32_t>(height, static_cast<uint32_t>(cairo_image_surface_get_height(surface)));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *out = pixels + y * stride;
    if (y >= h) {
      std::memset(out, 0, static_cast<size_t>(width) * 4);
      continue;
    }
    // Rows are found by cairo's own stride in bytes, which can be larger than four times the
    // width.
    const uint32_t *in = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * from);
    for (uint32_t x = 0; x < width; ++x, out += 4)
      pfrender::StraightRgba(x >= w ? 0 : opaque ? in[x] | 0xFF000000u : in[x], out);
  }
}


// The page's size for a render; a failure's message goes to the document.
pictrender_status PageSize(pictrender_document *doc, const pictrender_render_options *options, uint32_t *width,
                           uint32_t *height) {
  // RenderScale is run here only for its reason: pictrender_page_size takes a const document and
  // can return no more than a status. Both work from the same options, so they come to the same
  // scale.
  pictrender_render_options checked;
  double scale = 1;
  std::string why;
  if (RenderScale(doc, options, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(doc, PICTRENDER_ERROR_ARGUMENT, doc->name + ": " + why);
  pictrender_status status = pictrender_page_size(doc, options, width, height);
  if (status != PICTRENDER_OK) return Fail(doc, status, doc->name + ": no page of that size");
  return PICTRENDER_OK;
}


} // namespace

extern "C" {

// Gives the size a render with these options would have, without painting. The document is const,
// so no message is left on it, and *width and *height are written only on success.
pictrender_status pictrender_page_size(const pictrender_document *document, const pictrender_render_options *options,
                                       uint32_t *width, uint32_t *height) {
  if (!document || !width || !height) return PICTRENDER_ERROR_ARGUMENT;
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(document, options, &checked, &scale, &why) != PICTRENDER_OK) return PICTRENDER_ERROR_ARGUMENT;
  const pictrender_info &info = document->info;
  // Rounded up so that a part of a pixel at the edge still has its place: a frame 101 wide at a
  // scale of 0.5 is 50.5, so 51 pixels.
  double w = std::ceil((static_cast<double>(info.frame_right) - info.frame_left) * scale);
  double h = std::ceil((static_cast<double>(info.frame_bottom) - info.frame_top) * scale);
  // Written as negated comparisons so that a NaN is refused too. An empty frame also ends here, as
  // does a side longer than the painter can take, and the casts below then stay within 32 bits.
  if (!(w >= 1) || !(h >= 1) || w > pfrender::Painter::kMaxPageSide || h > pfrender::Painter::kMaxPageSide)
    return PICTRENDER_ERROR_TOO_LARGE;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return PICTRENDER_OK;
}

// Renders into the caller's buffer as straight RGBA, four bytes a pixel. After PICTRENDER_PARTIAL
// the buffer holds the part that could be painted.
pictrender_status pictrender_render_rgba(pictrender_document *document, const pictrender_render_options *options,
                                         uint8_t *pixels, size_t stride, size_t buffer_size) {
  if (!document || !pixels) return PICTRENDER_ERROR_ARGUMENT;
  uint32_t width = 0, height = 0;
  pictrender_status status = PageSize(document, options, &width, &height);
  if (status != PICTRENDER_OK) return status;
  // Dividing avoids the overflow that stride * height could have. The first test comes first for a
  // reason: width is at least 1, so a stride that passes it is not 0. For 100 x 50 pixels at a
  // stride of 400, 20000 bytes give 50 rows and pass; 19999 give 49 and do not.
  if (stride < static_cast<size_t>(width) * 4 || buffer_size / stride < height)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, document->name + ": the buffer is too small for the page");
  cairo_surface_t *surface = nullptr;
  // The page is painted in the caller's buffer where cairo can use it, so
  // a render holds one page, not a page and its copy.
  status = RenderSurface(document, options, &surface, pixels, stride, width, height);
  if (!surface) return status;
  // Needed even when the page was painted in this same buffer, since cairo's pixels are
  // premultiplied and in another byte order. The surface is destroyed only after its pixels have
  // been read.
  CopyRgba(surface, pixels, stride, width, height);
  cairo_surface_destroy(surface);
  return status;
}

// Renders into memory of its own, which the caller gives back with pictrender_image_free. The
// image is cleared first and filled last, so after a failure it is empty and can still be freed.
pictrender_status pictrender_render_image(pictrender_document *document, const pictrender_render_options *options,
                                          pictrender_image *image) {
  if (!document || !image) return PICTRENDER_ERROR_ARGUMENT;
  *image = pictrender_image{};
  uint32_t width = 0, height = 0;
  pictrender_status status = PageSize(document, options, &width, &height);
  if (status != PICTRENDER_OK) return status;
  size_t stride = static_cast<size_t>(width) * 4;
  auto *pixels = static_cast<uint8_t *>(std::malloc(stride * height));
  if (!pixels)
    return Fail(document, PICTRENDER_ERROR_NO_MEMORY, document->name + ": " + pictrender_status_text(PICTRENDER_ERROR_NO_MEMORY));
  status = pictrender_render_rgba(document, options, pixels, stride, stride * height);
  // A partial page is kept and returned with its status; any other failure gives the pixels back
  // here.
  if (status != PICTRENDER_OK && status != PICTRENDER_PARTIAL) {
    std::free(pixels);
    return status;
  }
  image->width = width;
  image->height = height;
  image->stride = stride;
  image->pixels = pixels;
  return status;
}


// Renders in one of the file formats and passes the bytes to write as they are made. Output may
// already have been written when a failure is returned, so the caller has to discard it himself.
pictrender_status pictrender_render_to(pictrender_document *document, const pictrender_render_options *options,
                                       pictrender_format format, pictrender_write_func write, void *closure) {
  if (!document || !write) return PICTRENDER_ERROR_ARGUMENT;
  pfrender::Format f;
  switch (format) {
  case PICTRENDER_FORMAT_PNG: f = pfrender::Format::Png; break;
  case PICTRENDER_FORMAT_SVG: f = pfrender::Format::Svg; break;
  case PICTRENDER_FORMAT_PDF: f = pfrender::Format::Pdf; break;
  default: return Fail(document, PICTRENDER_ERROR_ARGUMENT, "no such output format");
  }
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(document, options, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, document->name + ": " + why);
  // Checked before anything is written, so this refusal leaves no output behind.
  if (checked.checkpoints > 0 && f != pfrender::Format::Png)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, "a paging read works with PNG output only");
  CallbackSink sink(write, closure);
  pfrender::PageResult result =
      pfrender::RenderToStream(document->api, document->name, document->source, f,
                               PageOptionsFor(document, &checked, scale), &sink);
  document->warnings = result.warnings;
  if (!result.ok) {
    // When the caller's write failed, the render failed because of it, so the status names the
    // cause.
    return Fail(document, sink.failed() ? PICTRENDER_ERROR_WRITE : result.status, result.error);
  }
  if (!result.partial.empty()) return Fail(document, PICTRENDER_PARTIAL, result.partial);
  return PICTRENDER_OK;
}


// Decodes embedded object n to straight RGBA. info, if given, is filled as soon as the object is
// found, so it is valid even when the decoding then fails.
pictrender_status pictrender_embedded_image(pictrender_document *document, size_t n, pictrender_embedded_info *info,
                                            pictrender_image *image) {
  if (!document || !image) return PICTRENDER_ERROR_ARGUMENT;
  *image = pictrender_image{};
  pictrender_status status = PICTRENDER_OK;
  const pfhost::EmbeddedObject *found = pfrender::EmbeddedAt(document, n, info, &status);
  if (!found) return status;
  const pfhost::EmbeddedObject &object = *found;
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!document->source(&opened, &failure)) return Fail(document, PICTRENDER_ERROR_IO, failure);
  pfhost::BitmapLimits limits;
  limits.maxPixels = document->options.max_pixels;
  // The rows go straight into the caller's image as they arrive; within a
  // budget the image (and the decoder's working set) must fit it.
  class Rows : public pfrender::ImageBands {
  public:
    explicit Rows(uint64_t budget) : budget_(budget) {}
    // Frees the pixels of a decoding that stopped halfway; on success they have been handed over
    // and pixels is null by then.
    ~Rows() override { std::free(pixels); }
    bool Reserve(uint64_t bytes, std::string *error) override { return Fits(bytes, "decoding it", error); }
    bool Begin(int32_t w, int32_t h, std::string *error) override {
      width = static_cast<uint32_t>(w);
      height = static_cast<uint32_t>(h);
      // Counted in 64 bits: 40000 x 40000 pixels take 6400000000 bytes, which would wrap in 32.
      uint64_t bytes = uint64_t{width} * height * 4;
      if (!Fits(bytes, "an image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels", error)) return false;
      // Cleared memory, so rows that never arrive are transparent black. At least one byte is
      // asked for, because calloc may return null for 0 bytes and that would be taken for a lack
      // of memory.
      pixels = static_cast<uint8_t *>(std::calloc(bytes ? bytes : 1, 1));
      if (!pixels) {
        status = PICTRENDER_ERROR_NO_MEMORY;
        *error = pictrender_status_text(status);
        return false;
      }
      return true;
    }
    bool Band(int32_t y, int32_t rows, const uint32_t *band, size_t stride, std::string *) override {
      for (int32_t r = 0; r < rows; ++r) {
        // Rows above or below the image are skipped, so a band that overlaps its edge does not
        // write outside the pixels.
        if (y + r < 0 || static_cast<uint32_t>(y + r) >= height) continue;
        // The band's stride is in bytes, not pixels, hence the step through a byte pointer.
        const uint32_t *in = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(band) + r * stride);
        uint8_t *out = pixels + static_cast<size_t>(y + r) * width * 4;
        for (uint32_t x = 0; x < width; ++x) pfrender::StraightRgba(in[x], out + 4 * x);
      }
      return true;
    }
    uint32_t width = 0, height = 0;
    uint8_t *pixels = nullptr;
    pictrender_status status = PICTRENDER_ERROR_PICTURE; // of a failure

  private:
    bool Fits(uint64_t bytes, const std::string &what, std::string *error) {
      // A budget of 0 means no bound. Otherwise the decoder's working set is counted on top of the
      // bytes asked for, and both must fit together.
      if (budget_ == 0 || bytes + pfrender::kWorkingSetBytes <= budget_) return true;
      status = PICTRENDER_ERROR_TOO_LARGE;
      *error = pfrender::OverBudget(budget_, what, static_cast<double>(bytes + pfrender::kWorkingSetBytes),
                                    " with the working set");
      return false;
    }
    uint64_t budget_;
  } rows(document->options.memory_budget);
  bool tooLarge = false;
  // The limits hold a pointer to this local flag, so it has to live until the decoder has
  // returned.
  limits.tooLarge = &tooLarge;
  auto decoder = pfrender::FilterBandDecoder(document->api, opened.owner, opened.file, limits);
  // The flag goes before the status the rows kept, which is PICTRENDER_ERROR_PICTURE unless memory
  // or the budget ran out.
  if (!decoder(object, &rows, &failure))
    return Fail(document, tooLarge ? PICTRENDER_ERROR_TOO_LARGE : rows.status,
                document->name + ": embedded object " + std::to_string(n) + ": " + failure);
  image->width = rows.width;
  image->height = rows.height;
  image->stride = static_cast<size_t>(rows.width) * 4;
  image->pixels = rows.pixels;
  // The image owns the pixels now; without this the destructor of rows would free them on return.
  rows.pixels = nullptr;
  return PICTRENDER_OK;
}

} // extern "C"
