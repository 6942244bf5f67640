// A picture read through the filter and painted onto a page.
#include "page_render.h"

#include <cairo-pdf.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pfhost_stream.h"
#include "outcome.h"
#include "picture_info.h"
#include "svg/svg_player.h"
#include "svg_text_measure.h"

namespace pfrender {

namespace {


// cairo's stream writer over an output file.
cairo_status_t WriteOutput(void *closure, const unsigned char *data, unsigned int length) {
  return static_cast<pfpng::Sink *>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A PDF's creation date is SOURCE_DATE_EPOCH's time when it is set, else
// none: the same picture makes the same bytes from one run to the next.
void SetPdfDate(cairo_surface_t *pdf) {
  const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
  char date[32] = "";
  if (epoch && *epoch) {
    char *end = nullptr;
    long long seconds = std::strtoll(epoch, &end, 10);
    time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    if (*end == '\0' && seconds >= 0 && gmtime_r(&t, &utc)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATE_DATE, date);
}

// 400 MB of pixels at most for one image.
constexpr double kMaxImagePixels = 100e6;

cairo_surface_t *MakeImage(double width, double height, cairo_format_t format, std::string *error,
                           pictrender_status *status = nullptr, const PageOptions *into = nullptr) {
  if (width * height > kMaxImagePixels) {
    if (status) *status = PICTRENDER_ERROR_TOO_LARGE;
    *error = "a page of " + std::to_string(static_cast<long long>(width)) + " x " +
             std::to_string(static_cast<long long>(height)) + " pixels is too large for an image; render it at a smaller scale";
    return nullptr;
  }
  int w = static_cast<int>(width), h = static_cast<int>(height);
  cairo_surface_t *s = nullptr;
  if (into && into->target && w >= 1 && h >= 1 && static_cast<uint32_t>(w) <= into->targetWidth &&
      static_cast<uint32_t>(h) <= into->targetHeight && into->targetStride <= INT32_MAX &&
      static_cast<int>(into->targetStride) >= cairo_format_stride_for_width(format, w) && into->targetStride % 4 == 0 &&
      reinterpret_cast<uintptr_t>(into->target) % 4 == 0) {
    // The caller's bytes are the page: cleared as a new image is.
    for (int y = 0; y < h; ++y) std::memset(into->target + static_cast<size_t>(y) * into->targetStride, 0, static_cast<size_t>(w) * 4);
    s = cairo_image_surface_create_for_data(into->target, format, w, h, static_cast<int>(into->targetStride));
  } else {
    s = cairo_image_surface_create(format, w, h);
  }
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    if (status) *status = PICTRENDER_ERROR_NO_MEMORY;
    *error = std::string("no image of ") + std::to_string(static_cast<long long>(width)) + " x " +
             std::to_string(static_cast<long long>(height)) + ": " + cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

} // namespace

namespace {

// Runs the picture through the filter into the painter. Anything but
// PICTRENDER_OK, with a message, for what keeps it from being a drawing. A
// reading that ends early with a page begun keeps the page: `partial` says
// why (unless the painter has a reason of its own).
// (Painter records for the cairo player, svg::SvgPainter for the SVG writer.)
template <typename P>
pictrender_status PaintThroughFilter(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, HostFile *file,
                                     uint64_t size, P *painter, std::vector<std::string> *warnings,
                                     std::string *error, uint32_t checkpoints, int64_t extensions = -1,
                                     std::string *partial = nullptr) {
  int32_t fileId = pfhost::DetectFileId(file);
  if (fileId == 0) {
    *error = name + ": " + pfhost::kNoPictureSignature;
    return PICTRENDER_ERROR_NOT_PICTURE;
  }
  pfhost::CallbackSink recorder;
  recorder.onCall = [painter](const pfhost::Event &e) { painter->OnEvent(e); };
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.extensions = extensions;
  options.inputSize = size;
  if (checkpoints > 0) {
    // A paging host: it keeps what it drew before a stretch it reads again
    // and drops what the first reading of that stretch drew.
    options.returnEvery = checkpoints;
    options.markBeforeCall = [painter] { painter->Mark(); };
    options.rewindToMark = [painter] { painter->Rewind(); };
  }
  pfhost::RunResult result = pfhost::RunDocument(api, file, &recorder, options);
  std::string cut;
  if (result.end == pfhost::RunEnd::NoMemory && partial && painter->started()) {
    // The reading stopped where a table could not grow; what was drawn
    // before it stands.
    cut = kTableCannotGrow;
  } else if (pictrender_status status = RunStatus(result); status != PICTRENDER_OK) {
    *error = RunFailure(name, result);
    return status;
  }
  if (result.end == pfhost::RunEnd::DataEnded) cut = pfhost::kDataEndedEarly;
  if (recorder.abortCount > 0 && result.end != pfhost::RunEnd::NoMemory) cut = CutShortReason(size);
  if (!cut.empty()) {
    if (partial) {
      if (partial->empty()) *partial = painter->partial().empty() ? cut : painter->partial();
    } else if (warnings) {
      warnings->push_back(name + ": " + cut);
    }
  }
  return PICTRENDER_OK;
}

} // namespace


namespace {

// An embedded bitmap's rows, converted to the painter's pixels and handed
// on a band at a time: at most 64 rows and kBandBytes, one row at least.
// Each band after the first begins with the last row of the band before it,
// so that bands placed side by side on a vector page join without a seam.
class BandRows : public pfhost::BitmapConsumer {
public:
  explicit BandRows(ImageBands *bands) : bands_(bands) {}

  bool Begin(const pfhost::StreamedBitmap &bitmap, std::string *error) override {
    if (bitmap.width <= 0 || bitmap.height <= 0) {
      *error = "the bitmap has no pixels";
      return false;
    }
    form_ = bitmap.form;
    bits_ = bitmap.bitsPerPixel;
    width_ = bitmap.width;
    // Indices the palette lacks are black.
    for (size_t i = 0; i < 256; ++i) colors_[i] = 0xFF000000u | (i < bitmap.palette.size() ? bitmap.palette[i] : 0);
    if (!bands_->Begin(bitmap.width, bitmap.height, error)) return false;
    size_t rowBytes = static_cast<size_t>(width_) * 4;
    capacity_ = static_cast<int32_t>(std::clamp<uint64_t>(kBandBytes / rowBytes, 1, 64)) + 1;
    pixels_.assign(static_cast<size_t>(capacity_) * static_cast<size_t>(width_), 0);
    return true;
  }

  void DataEndsIn(int32_t y) override { cutAt_ = y; }

  bool Row(int32_t y, const uint8_t *row, std::string *error) override {
    // The row the data ended in is not the picture's: it is left undrawn.
    if (cutAt_ >= 0 && y >= cutAt_) return true;
    if (held_ > 0 && y != first_ + held_) {
      // Rows come one after another; anything else starts a band afresh.
      if (!Flush(error)) return false;
      held_ = 0;
    }
    if (held_ == 0) first_ = y;
    Convert(row, pixels_.data() + static_cast<size_t>(held_) * static_cast<size_t>(width_));
    held_++;
    if (held_ == capacity_) {
      if (!Flush(error)) return false;
      // The band's last row opens the next band.
      std::memcpy(pixels_.data(), pixels_.data() + static_cast<size_t>(held_ - 1) * static_cast<size_t>(width_),
                  static_cast<size_t>(width_) * 4);
      first_ += held_ - 1;
      held_ = 1;
      flushedLast_ = true;
    } else {
      flushedLast_ = false;
    }
    return true;
  }

  bool End(int32_t, uint64_t, std::string *error) override {
    if (cutAt_ < 0) return flushedLast_ || Flush(error);
    // A cut image's last band is handed on after the cut, even when it is
    // only the row it shares with the band before, so that the rows above
    // the cut are painted down to it.
    bands_->Cut(cutAt_);
    return Flush(error);
  }

private:
  bool Flush(std::string *error) {
    if (held_ == 0) return true;
    return bands_->Band(first_, held_, pixels_.data(), static_cast<size_t>(width_) * 4, error);
  }

  void Convert(const uint8_t *row, uint32_t *out) const {
    int32_t width = width_;
    switch (form_) {
    case pfhost::PixelForm::Rgb:
      for (int32_t x = 0; x < width; ++x, row += 3)
        out[x] = 0xFF000000u | (uint32_t{row[0]} << 16) | (uint32_t{row[1]} << 8) | row[2];
      break;
    case pfhost::PixelForm::OneBit:
      for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
      break;
    case pfhost::PixelForm::Indexed:
      if (bits_ == 8) {
        for (int32_t x = 0; x < width; ++x) out[x] = colors_[row[x]];
      } else {
        uint32_t mask = (1u << bits_) - 1;
        for (int32_t x = 0; x < width; ++x) {
          size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits_);
          out[x] = colors_[(row[bit / 8] >> (8 - bits_ - bit % 8)) & mask];
        }
      }
      break;
    }
  }

  ImageBands *bands_;
  pfhost::PixelForm form_ = pfhost::PixelForm::Rgb;
  int32_t bits_ = 8;
  int32_t width_ = 0;
  uint32_t colors_[256] = {};
  std::vector<uint32_t> pixels_;
  int32_t capacity_ = 1;
  int32_t first_ = 0, held_ = 0;
  bool flushedLast_ = false;
  int32_t cutAt_ = -1; // the row the data ended in
};

// A QuickTime image, decoded whole (what it holds is announced first), then
// handed on in bands of cairo's pixels.
bool StreamQuickTime(HostFile *file, const EmbeddedObject &object, const pfhost::BitmapLimits &limits,
                     ImageBands *bands, std::string *error) {
  // What the decoding holds is announced once the image's claims are found
  // sound, before anything is decoded.
  pfhost::BitmapLimits reserving = limits;
  reserving.reserve = [bands](uint64_t bytes, std::string *e) { return bands->Reserve(bytes, e); };
  pfhost::DecodedBitmap bitmap;
  if (!pfhost::DecodeQuickTimeImage(file, object.start, object.length, &bitmap, error, reserving)) return false;
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4) {
    *error = "the bitmap has no pixels";
    return false;
  }
  if (!bands->Begin(bitmap.width, bitmap.height, error)) return false;
  size_t width = static_cast<size_t>(bitmap.width);
  int32_t rows = static_cast<int32_t>(std::clamp<uint64_t>(kBandBytes / (width * 4), 1, 64));
  std::vector<uint32_t> band(static_cast<size_t>(rows + 1) * width);
  for (int32_t y = 0; y < bitmap.height; y += rows) {
    // Each band after the first begins with the last row of the one before.
    int32_t from = y > 0 ? y - 1 : 0, n = std::min(rows, bitmap.height - y) + (y - from);
    const uint8_t *p = bitmap.rgba.data() + static_cast<size_t>(from) * width * 4;
    for (size_t i = 0; i < static_cast<size_t>(n) * width; ++i, p += 4) {
      uint32_t a = p[3];
      // cairo keeps colours multiplied by alpha.
      uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      band[i] = a << 24 | r << 16 | g << 8 | b;
    }
    if (!bands->Band(from, n, band.data(), width * 4, error)) return false;
  }
  return true;
}

} // namespace

Painter::BandDecoder FilterBandDecoder(std::shared_ptr<pfhost::FilterApi> api, std::shared_ptr<void> owner,
                                       HostFile *file, const pfhost::BitmapLimits &limits) {
  return [api, owner, file, limits](const EmbeddedObject &object, ImageBands *bands, std::string *error) {
    if (object.IsQuickTime()) return StreamQuickTime(file, object, limits, bands, error);
    // Bitmap sections are decoded row by row and handed on in bands.
    BandRows rows(bands);
    return pfhost::StreamEmbeddedBitmap(api, file, object.start, object.length, &rows, error, limits);
  };
}

namespace {

// The colours of an opaque page, up to 256 of them: an open-addressed
// table from 0x00RRGGBB to the colour's index, in the order first met.
class PageColors {
public:
  // False once a 257th colour is met.
  bool Add(uint32_t rgb) {
    size_t at = Slot(rgb);
    if (used_[at]) return true;
    if (colors.size() == 256) return false;
    used_[at] = 1;
    keys_[at] = rgb;
    index_[at] = static_cast<uint8_t>(colors.size());
    colors.push_back(rgb);
    return true;
  }
  uint8_t IndexOf(uint32_t rgb) const { return index_[Slot(rgb)]; }
  std::vector<uint32_t> colors;

private:
  static constexpr size_t kSlots = 1024;
  size_t Slot(uint32_t rgb) const {
    size_t at = (rgb * 2654435761u) >> 22;
    while (used_[at] && keys_[at] != rgb) at = (at + 1) & (kSlots - 1);
    return at;
  }
  uint8_t used_[kSlots] = {};
  uint32_t keys_[kSlots] = {};
  uint8_t index_[kSlots] = {};
};

} // namespace

bool WritePagePng(cairo_surface_t *surface, pfpng::Sink *out, double dpiX, double dpiY, std::string *error) {
  cairo_surface_flush(surface);
  pfpng::Format format;
  format.width = static_cast<uint32_t>(cairo_image_surface_get_width(surface));
  format.height = static_cast<uint32_t>(cairo_image_surface_get_height(surface));
  format.dpiX = dpiX;
  format.dpiY = dpiY;
  const unsigned char *data = cairo_image_surface_get_data(surface);
  if (!data) {
    *error = "the page has no pixels";
    return false;
  }
  int stride = cairo_image_surface_get_stride(surface);
  bool hasAlpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  auto rowAt = [&](uint32_t y) { return reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride); };
  bool opaque = true;
  for (uint32_t y = 0; y < format.height && opaque && hasAlpha; ++y) {
    const uint32_t *pixels = rowAt(y);
    for (uint32_t x = 0; x < format.width; ++x)
      if ((pixels[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
  }
  // An opaque page of 256 colours at most is written as a palette of the
  // fewest bits that number takes, one of black and white alone as one-bit
  // grey, one of many greys as grey; else RGB.
  PageColors colors;
  bool few = opaque, grey = opaque;
  for (uint32_t y = 0; y < format.height && (few || grey); ++y) {
    const uint32_t *pixels = rowAt(y);
    uint32_t last = ~0u;
    for (uint32_t x = 0; x < format.width; ++x) {
      uint32_t p = pixels[x] & 0xFFFFFF;
      if (p == last) continue;
      last = p;
      if (few && !colors.Add(p)) few = false;
      if (grey && (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF))) grey = false;
      if (!few && !grey) break;
    }
  }
  bool twoTone = few && colors.colors.size() <= 2 &&
                 std::all_of(colors.colors.begin(), colors.colors.end(), [](uint32_t c) { return c == 0 || c == 0xFFFFFF; });
  if (!opaque) {
    format.kind = pfpng::Kind::Rgba;
  } else if (twoTone) {
    format.kind = pfpng::Kind::Grey;
    format.bitDepth = 1;
  } else if (few && !(grey && colors.colors.size() > 16)) {
    // (Grey of more than 16 levels takes the same byte a pixel as a
    // palette, without the palette.)
    format.kind = pfpng::Kind::Palette;
    size_t n = colors.colors.size();
    format.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    format.palette = colors.colors;
  } else {
    format.kind = grey ? pfpng::Kind::Grey : pfpng::Kind::Rgb;
  }
  // Rows are asked for from several threads at once: each fills its own.
  auto fill = [&](uint32_t y, uint8_t *row) {
    const uint32_t *pixels = rowAt(y);
    if (!opaque) {
      // cairo keeps colours multiplied by alpha; PNG does not.
      for (uint32_t x = 0; x < format.width; ++x) StraightRgba(pixels[x], &row[4 * x]);
    } else if (format.kind == pfpng::Kind::Palette || format.bitDepth == 1) {
      std::fill(row, row + pfpng::RowBytes(format), 0);
      int bits = format.bitDepth, perByte = 8 / bits;
      for (uint32_t x = 0; x < format.width; ++x) {
        uint32_t v = format.kind == pfpng::Kind::Palette ? colors.IndexOf(pixels[x] & 0xFFFFFF) : (pixels[x] & 0xFF ? 1 : 0);
        row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | v << (8 - bits - bits * static_cast<int>(x % perByte)));
      }
    } else if (grey) {
      for (uint32_t x = 0; x < format.width; ++x) row[x] = static_cast<uint8_t>(pixels[x]);
    } else {
      for (uint32_t x = 0; x < format.width; ++x) {
        row[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
      }
    }
  };
  return pfpng::WriteImage(out, format, fill, error);
}

namespace {

// The maker, refusing before it allocates a page of pixels that does not
// fit the memory budget with the working set (a paging read keeps its
// display list, counted as it grows, not a copy of the page). A refusal's
// status goes to *status.
Painter::SurfaceMaker WithinBudget(Painter::SurfaceMaker maker, const PageOptions &options, bool pixels,
                                   pictrender_status *status) {
  if (options.memoryBudget == 0 || !pixels) return maker;
  return [maker = std::move(maker), budget = options.memoryBudget, status](double w, double h,
                                                                          std::string *error) -> cairo_surface_t * {
    double page = std::ceil(w) * std::ceil(h) * 4;
    double need = page + static_cast<double>(kWorkingSetBytes);
    if (need > static_cast<double>(budget)) {
      *status = PICTRENDER_ERROR_TOO_LARGE;
      *error = OverBudget(budget,
                          "a page of " + std::to_string(static_cast<long long>(w)) + " x " +
                              std::to_string(static_cast<long long>(h)) + " pixels",
                          need, " (" + Megabytes(page) + " of pixels and " +
                                    Megabytes(static_cast<double>(kWorkingSetBytes)) + " to work in)");
      return nullptr;
    }
    return maker(w, h, error);
  };
}

// Reads the picture of `source` into a painter whose page `makeSurface`
// makes: pixels at `scale` pixels per picture unit, or (for SVG and PDF) a
// page in points whose pixels come at the picture's resolution times the
// scale. False with the result's status and message.
bool PaintSource(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, const PictureSource &source,
                 const PageOptions &options, Format format, pfpng::Sink *out, std::unique_ptr<Painter> *painter,
                 double *dpiX, double *dpiY, PageResult *result) {
  OpenedPicture reading, decoding;
  std::string error;
  if (!source(&reading, &error) || !source(&decoding, &error)) {
    std::string prefix = name + ": ";
    if (error.compare(0, prefix.size(), prefix) == 0) error = error.substr(prefix.size());
    result->status = PICTRENDER_ERROR_IO;
    result->error = prefix + "unreadable (" + error + ")";
    return false;
  }
  double resX = 72, resY = 72;
  PictureResolution(reading.file, pfhost::DetectFileId(reading.file), &resX, &resY);
  *dpiX = resX * options.scale;
  *dpiY = resY * options.scale;
  // Why the maker gave no page, when it gives none.
  auto makerStatus = std::make_shared<pictrender_status>(PICTRENDER_ERROR_NO_MEMORY);
  Painter::SurfaceMaker maker;
  double scale = options.scale;
  switch (format) {
  case Format::Png:
    // An opaque page is drawn as QuickDraw drew, without alpha: the raster
    // operations' approximations assume an opaque destination.
    maker = [&options, makerStatus](double w, double h, std::string *e) {
      return MakeImage(w, h, options.transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, e, makerStatus.get(),
                       &options);
    };
    break;
  case Format::Svg: // (written by RenderSvg)
  case Format::Pdf: {
    // One point is 1/72 inch. The page is already at the render's scale, so
    // its own pixel grid, that of a PNG page, has resX / 72 pixels to a
    // point: what cairo cannot draw as vectors it draws as pixels on that
    // grid (at the render's dpi it would be laid at the scale twice over).
    scale = options.scale * 72 / resX;
    double fallbackX = resX, fallbackY = resX;
    maker = [out, fallbackX, fallbackY, makerStatus](double w, double h, std::string *e) -> cairo_surface_t * {
      cairo_surface_t *s = cairo_pdf_surface_create_for_stream(&WriteOutput, out, w, h);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *makerStatus = PICTRENDER_ERROR_NO_MEMORY;
        *e = std::string("no page: ") + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return nullptr;
      }
      cairo_surface_set_fallback_resolution(s, fallbackX, fallbackY);
      SetPdfDate(s);
      return s;
    };
    break;
  }
  }
  *painter = std::make_unique<Painter>(
      scale, WithinBudget(std::move(maker), options, format == Format::Png, makerStatus.get()),
      FilterBandDecoder(api, decoding.owner, decoding.file, options.limits));
  (*painter)->SetMemoryBudget(options.memoryBudget);
  (*painter)->SetTransparentPage(options.transparent);
  if (options.pageColor >= 0) (*painter)->SetPageColor(static_cast<uint32_t>(options.pageColor));
  (*painter)->SetAntialias(options.antialias);
  (*painter)->SetGenericFonts(options.genericFonts);
  std::string partial;
  result->status = PaintThroughFilter(api, name, reading.file, reading.size, painter->get(), &result->warnings,
                                      &result->error, options.checkpoints, options.extensions, &partial);
  if (result->status != PICTRENDER_OK) return false;
  if (!(*painter)->Finish(&error)) {
    // A page the maker refused was never begun.
    result->status = (*painter)->surfaceRefused() ? *makerStatus : (*painter)->failureStatus();
    result->error = name + ": " + error;
    return false;
  }
  // A bitmap cut short in a picture that still reaches its end.
  if (partial.empty()) partial = (*painter)->partial();
  if (!partial.empty()) result->partial = name + ": " + partial;
  for (const std::string &w : (*painter)->warnings()) result->warnings.push_back(name + ": " + w);
  return true;
}

// An SVG page: the paint core recording for our SVG writer, which writes
// each object to `out` as it comes (the frame in points times the scale,
// text measured as the pixel page measures it).
PageResult RenderSvg(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, const PictureSource &source,
                     const PageOptions &options, pfpng::Sink *out) {
  PageResult result;
  OpenedPicture reading, decoding;
  std::string error;
  if (!source(&reading, &error) || !source(&decoding, &error)) {
    std::string prefix = name + ": ";
    if (error.compare(0, prefix.size(), prefix) == 0) error = error.substr(prefix.size());
    result.status = PICTRENDER_ERROR_IO;
    result.error = prefix + "unreadable (" + error + ")";
    return result;
  }
  double resX = 72, resY = 72;
  PictureResolution(reading.file, pfhost::DetectFileId(reading.file), &resX, &resY);
  svg::WriterOptions writerOptions;
  writerOptions.scale = options.scale * 72 / resX;
  writerOptions.measure = CairoTextMeasure(options.scale);
  svg::SvgPainter painter(out, std::move(writerOptions),
                          FilterBandDecoder(api, decoding.owner, decoding.file, options.limits));
  painter.SetMemoryBudget(options.memoryBudget);
  painter.SetTransparentPage(options.transparent);
  if (options.pageColor >= 0) painter.SetPageColor(static_cast<uint32_t>(options.pageColor));
  painter.SetGenericFonts(options.genericFonts);
  std::string partial;
  result.status = PaintThroughFilter(api, name, reading.file, reading.size, &painter, &result.warnings, &result.error,
                                     options.checkpoints, options.extensions, &partial);
  if (result.status != PICTRENDER_OK) return result;
  if (!painter.Finish(&error)) {
    result.status = painter.failureStatus();
    result.error = name + ": " + error;
    return result;
  }
  if (partial.empty()) partial = painter.partial();
  if (!partial.empty()) result.partial = name + ": " + partial;
  for (const std::string &w : painter.warnings()) result.warnings.push_back(name + ": " + w);
  result.ok = true;
  result.status = PICTRENDER_OK;
  return result;
}

} // namespace

cairo_surface_t *RenderToImage(std::shared_ptr<pfhost::FilterApi> api, const std::string &name,
                               const PictureSource &source, const PageOptions &options, PageResult *result) {
  std::unique_ptr<Painter> painter;
  double dpiX = 0, dpiY = 0;
  if (!PaintSource(std::move(api), name, source, options, Format::Png, nullptr, &painter, &dpiX, &dpiY, result))
    return nullptr;
  result->ok = true;
  result->status = PICTRENDER_OK;
  return cairo_surface_reference(painter->surface());
}

PageResult RenderToStream(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, const PictureSource &source,
                          Format format, const PageOptions &options, pfpng::Sink *out) {
  if (format == Format::Svg) return RenderSvg(std::move(api), name, source, options, out);
  PageResult result;
  // The sink outlives the painter: a page given up is still finished (and
  // writes its last bytes) when the painter goes.
  std::unique_ptr<Painter> painter;
  double dpiX = 0, dpiY = 0;
  if (!PaintSource(std::move(api), name, source, options, format, out, &painter, &dpiX, &dpiY, &result)) return result;
  std::string error;
  if (format == Format::Png) {
    if (!WritePagePng(painter->surface(), out, dpiX, dpiY, &error)) {
      // A failed write is told by the sink; anything else is memory.
      result.status = PICTRENDER_ERROR_NO_MEMORY;
      result.error = name + ": " + error;
      return result;
    }
  } else {
    cairo_surface_finish(painter->surface());
    cairo_status_t status = cairo_surface_status(painter->surface());
    if (status != CAIRO_STATUS_SUCCESS) {
      result.status = status == CAIRO_STATUS_WRITE_ERROR ? PICTRENDER_ERROR_WRITE : PICTRENDER_ERROR_NO_MEMORY;
      result.error = name + ": " + (status == CAIRO_STATUS_WRITE_ERROR ? pictrender_status_text(PICTRENDER_ERROR_WRITE)
                                                                        : cairo_status_to_string(status));
      return result;
    }
  }
  result.ok = true;
  result.status = PICTRENDER_OK;
  return result;
}

cairo_surface_t *PaintPictureToImage(std::shared_ptr<pfhost::FilterApi> api, const std::vector<uint8_t> &bytes,
                                     double scale, std::string *error, std::vector<std::string> *warnings,
                                     uint32_t checkpoints) {
  auto decodeFile = std::make_shared<pfhost::MemoryFile>(bytes);
  Painter painter(scale, [](double w, double h, std::string *e) { return MakeImage(w, h, CAIRO_FORMAT_RGB24, e); },
                  FilterBandDecoder(api, decodeFile, decodeFile->file()));
  pfhost::MemoryFile file(bytes);
  if (PaintThroughFilter(api, "picture", file.file(), bytes.size(), &painter, warnings, error, checkpoints) !=
      PICTRENDER_OK)
    return nullptr;
  if (!painter.Finish(error)) return nullptr;
  if (warnings) warnings->insert(warnings->end(), painter.warnings().begin(), painter.warnings().end());
  return cairo_surface_reference(painter.surface());
}

} // namespace pfrender
