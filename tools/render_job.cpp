// One picture to one output file.
#include "render_job.h"

#include "tool_common.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pfhost_stream.h"
#include "png_writer.h"

namespace pfrender {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// cairo's stream writer over an output file.
cairo_status_t WriteOutput(void *closure, const unsigned char *data, unsigned int length) {
  // cairo keeps a write error as the surface's status, which is how RunJob finds it after
  // finishing the surface.
  return static_cast<pfout::OutputFile *>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// 400 MB of pixels at most for one image.
constexpr double kMaxImagePixels = 100e6;

// Makes the surface for PNG pages and for PaintPictureToImage. The reference it returns belongs to
// the receiver.
cairo_surface_t *MakeImage(double width, double height, std::string *error) {
  // Compared as doubles and before the casts, so a huge page cannot overflow an int. 10000 x 10000
  // is just allowed; 10001 x 10000 is refused.
  if (width * height > kMaxImagePixels) {
    *error = "a page of " + std::to_string(static_cast<long long>(width)) + " x " +
             std::to_string(static_cast<long long>(height)) + " pixels is too large for an image; use a smaller --scale";
    return nullptr;
  }
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  // cairo reports failure through the status of a surface object rather than a null pointer, so
  // that object still has to be destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("no image of ") + std::to_string(static_cast<long long>(width)) + " x " +
             std::to_string(static_cast<long long>(height)) + ": " + cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// Runs the picture through the filter into the painter. False with a
// message for what keeps it from being a drawing.
const char kNotAPicture[] = "not a picture (no QuickDraw version 1 or 2 signature at byte 10, 522 or 650)";

// Finds the file ID, then runs the document with a sink that passes every event on to the painter.
// It leaves the painter unfinished: the caller calls Finish after a true result. The painter is
// held by plain pointer and must outlive the run; warnings may be null.
bool PaintThroughFilter(std::shared_ptr<pfhost::FilterApi> api, const std::string &name, HostFile *file,
                        uint64_t size, Painter *painter, std::vector<std::string> *warnings, std::string *error,
                        uint32_t checkpoints = 0) {
  int32_t fileId = pfhost::DetectFileId(file);
  if (fileId == 0) {
    *error = name + ": " + kNotAPicture;
    return false;
  }
  pfhost::CallbackSink recorder;
  recorder.onCall = [painter](const pfhost::Event &e) { painter->OnEvent(e); };
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = size;
  if (checkpoints > 0) {
    // A paging host: it keeps what it drew before a stretch it reads again
    // and drops what the first reading of that stretch drew.
    options.returnEvery = checkpoints;
    // Mark and Rewind work as a pair: Rewind takes the painter back to a marked state, so that a
    // stretch that is read twice is not drawn twice.
    options.markBeforeCall = [painter] { painter->Mark(); };
    options.rewindToMark = [painter] { painter->Rewind(); };
  }
  pfhost::RunResult result = pfhost::RunDocument(api, file, &recorder, options);
  switch (result.end) {
  case pfhost::RunEnd::OpenRefused:
    *error = name + ": not a picture (the filter's open answered " + std::to_string(result.openResult) + ")";
    return false;
  case pfhost::RunEnd::NoMemory: *error = name + ": out of memory"; return false;
  case pfhost::RunEnd::CallLimit:
    *error = name + ": stopped after " + std::to_string(result.calls) + " reads without reaching the end";
    return false;
  // Not a failure: what was painted up to here is kept, and the caller is told through a warning.
  case pfhost::RunEnd::DataEnded:
    if (warnings) warnings->push_back(name + ": the data ended before the picture's end opcode");
    break;
  case pfhost::RunEnd::EndBreak: break;
  }
  // Each report is one read past the end, not one byte of the picture; what
  // is known is where the data ends.
  if (recorder.abortCount > 0 && warnings)
    warnings->push_back(name + ": the picture is cut short: its data ends at byte " + std::to_string(size) +
                        ", and the filter read past that end");
  return true;
}

} // namespace

const char *FormatExtension(Format format) {
  switch (format) {
  case Format::Png: return "png";
  case Format::Svg: return "svg";
  case Format::Pdf: return "pdf";
  }
  // Reached only by a value that none of the cases name.
  return "png";
}

// Leaves *format untouched when the name is not known.
bool ParseFormat(const std::string &name, Format *format) {
  std::string n = Lowered(name);
  if (n == "png") *format = Format::Png;
  else if (n == "svg") *format = Format::Svg;
  else if (n == "pdf") *format = Format::Pdf;
  else return false;
  return true;
}

bool FormatForPath(const std::string &path, Format *format) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.d/page" has no extension, while
  // "out.d/page.SVG" gives svg.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return ParseFormat(path.substr(dot + 1), format);
}

namespace {

// An embedded bitmap decoded straight into the painter's pixels, row by
// row: opaque where a row came, transparent where none did.
class RenderImageRows : public pfhost::BitmapConsumer {
public:
  explicit RenderImageRows(RenderImage *image) : image_(image) {}

  // Has to run before Row: it sizes the image and keeps the pixel form, depth and palette, since
  // Row is handed only the bytes of a line.
  bool Begin(const pfhost::StreamedBitmap &bitmap, std::string *error) override {
    if (bitmap.width <= 0 || bitmap.height <= 0) {
      *error = "the bitmap has no pixels";
      return false;
    }
    form_ = bitmap.form;
    bits_ = bitmap.bitsPerPixel;
    // Indices the palette lacks are black.
    for (size_t i = 0; i < 256; ++i) colors_[i] = 0xFF000000u | (i < bitmap.palette.size() ? bitmap.palette[i] : 0);
    image_->width = bitmap.width;
    image_->height = bitmap.height;
    // Zero is a fully transparent pixel, so a row that is never delivered stays transparent, also
    // when the image held other pixels before.
    image_->pixels.assign(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height), 0);
    return true;
  }

  // Turns one line into 0xAARRGGBB pixels. y is used directly as an offset and has to lie within
  // the height given to Begin.
  bool Row(int32_t y, const uint8_t *row, std::string *) override {
    uint32_t *out = image_->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image_->width);
    int32_t width = image_->width;
    switch (form_) {
    case pfhost::PixelForm::Rgb:
      for (int32_t x = 0; x < width; ++x, row += 3)
        out[x] = 0xFF000000u | (uint32_t{row[0]} << 16) | (uint32_t{row[1]} << 8) | row[2];
      break;
    case pfhost::PixelForm::OneBit:
      // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in byte 1,
      // shifted right by 5.
      for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
      break;
    case pfhost::PixelForm::Indexed:
      if (bits_ == 8) {
        for (int32_t x = 0; x < width; ++x) out[x] = colors_[row[x]];
      } else {
        // For depths that divide a byte evenly, leftmost pixel in the high bits. At 2 bits, pixel
        // 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
        uint32_t mask = (1u << bits_) - 1;
        for (int32_t x = 0; x < width; ++x) {
          size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits_);
          out[x] = colors_[(row[bit / 8] >> (8 - bits_ - bit % 8)) & mask];
        }
      }
      break;
    }
    return true;
  }

  // Nothing is left to do, as each row was stored when it came.
  bool End(int32_t, uint64_t, std::string *) override { return true; }

private:
  RenderImage *image_;
  pfhost::PixelForm form_ = pfhost::PixelForm::Rgb;
  int32_t bits_ = 8;
  uint32_t colors_[256] = {};
};

// The page as a PNG of the fewest bits that hold it: one-bit grey when
// every pixel is black or white, grey when every pixel is a grey, else RGB;
// written row by row from cairo's surface.
bool WritePagePng(cairo_surface_t *surface, pfout::OutputFile *out, std::string *error) {
  // cairo may hold back drawing, so it has to be flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  pfpng::Format format;
  format.width = static_cast<uint32_t>(cairo_image_surface_get_width(surface));
  format.height = static_cast<uint32_t>(cairo_image_surface_get_height(surface));
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  auto rowAt = [&](uint32_t y) { return reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride); };
  // Without pixel data both flags start false, which skips the scan; the test before Begin then
  // ends the function.
  bool grey = data != nullptr, twoTone = grey;
  for (uint32_t y = 0; y < format.height && grey; ++y) {
    const uint32_t *pixels = rowAt(y);
    for (uint32_t x = 0; x < format.width; ++x) {
      // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off before
      // comparing.
      uint32_t p = pixels[x] & 0xFFFFFF;
      // A coloured pixel is neither black nor white, so it clears both flags, and twoTone never
      // holds without grey. 0x808080 clears only twoTone; 0xFF0000 clears both and ends the scan.
      if (p != 0 && p != 0xFFFFFF) twoTone = false;
      if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF)) {
        grey = false;
        break;
      }
    }
  }
  format.kind = grey ? pfpng::Kind::Grey : pfpng::Kind::Rgb;
  format.bitDepth = twoTone ? 1 : 8;
  pfpng::Writer writer;
  if (!data || !writer.Begin(out, format, error)) return false;
  std::vector<uint8_t> row(pfpng::RowBytes(format));
  for (uint32_t y = 0; y < format.height; ++y) {
    const uint32_t *pixels = rowAt(y);
    if (twoTone) {
      // The loop below only sets bits, so those of the previous row have to be cleared first.
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < format.width; ++x)
        if (pixels[x] & 0xFF) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
    } else if (grey) {
      // In a grey pixel the three channels are equal, so the lowest byte is the grey value.
      for (uint32_t x = 0; x < format.width; ++x) row[x] = static_cast<uint8_t>(pixels[x]);
    } else {
      for (uint32_t x = 0; x < format.width; ++x) {
        // Shifting the whole 32-bit value gives red, green and blue in PNG order on machines of
        // either byte order.
        row[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
      }
    }
    if (!writer.WriteRow(row.data(), error)) return false;
  }
  return writer.Finish(error);
}

// Decodes from `file`, which `owner` keeps open for as long as the decoder lives.
Painter::ImageDecoder DecoderOver(std::shared_ptr<pfhost::FilterApi> api, std::shared_ptr<void> owner, HostFile *file,
                                  const pfhost::BitmapLimits &limits) {
  // Capturing owner is what keeps the file open: file is a plain pointer, and the decoder may be
  // called long after this function has returned.
  return [api, owner, file, limits](const EmbeddedObject &object, RenderImage *image, std::string *error) {
    if (!object.IsQuickTime()) {
      // Bitmap sections are decoded row by row straight into the pixels.
      RenderImageRows rows(image);
      return pfhost::StreamEmbeddedBitmap(api, file, object.start, object.length, &rows, error, limits);
    }
    pfhost::DecodedBitmap bitmap;
    if (!pfhost::DecodeQuickTimeImage(file, object.start, object.length, &bitmap, error, limits)) return false;
    // The byte count is checked as well as the size, because the loop below reads four bytes for
    // every pixel without further tests.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4) {
      *error = "the bitmap has no pixels";
      return false;
    }
    image->width = bitmap.width;
    image->height = bitmap.height;
    image->pixels.resize(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
    for (size_t i = 0; i < image->pixels.size(); ++i) {
      const uint8_t *p = bitmap.rgba.data() + i * 4;
      uint32_t a = p[3];
      // cairo keeps colours multiplied by alpha.
      uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      // With alpha 128, a red of 200 is stored as 200 * 128 / 255 = 100. No colour can exceed its
      // alpha, as cairo's format requires.
      image->pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
  };
}

} // namespace

Painter::ImageDecoder FilterImageDecoder(std::shared_ptr<pfhost::FilterApi> api,
                                         std::shared_ptr<pfhost::MemoryFile> picture,
                                         const pfhost::BitmapLimits &limits) {
  // Fetched before picture is moved from; within the call below, the move could happen first and
  // leave picture null.
  HostFile *file = picture->file();
  return DecoderOver(std::move(api), std::move(picture), file, limits);
}

Painter::ImageDecoder FilterImageDecoder(std::shared_ptr<pfhost::FilterApi> api,
                                         std::shared_ptr<pfhost::DiskFile> picture,
                                         const pfhost::BitmapLimits &limits) {
  // Taken before the move, for the same reason as in the overload above.
  HostFile *file = picture->file();
  return DecoderOver(std::move(api), std::move(picture), file, limits);
}

// Paints a picture held in memory and returns its image surface, or null with a message. The
// caller owns the returned reference and must release it with cairo_surface_destroy.
cairo_surface_t *PaintPictureToImage(std::shared_ptr<pfhost::FilterApi> api, const std::vector<uint8_t> &bytes,
                                     double scale, std::string *error, std::vector<std::string> *warnings,
                                     uint32_t checkpoints) {
  auto decodeFile = std::make_shared<pfhost::MemoryFile>(bytes);
  Painter painter(scale, MakeImage, FilterImageDecoder(api, decodeFile));
  // The main reading gets a file object separate from the one the image decoder uses, as in
  // RunJob.
  pfhost::MemoryFile file(bytes);
  if (!PaintThroughFilter(api, "picture", file.file(), bytes.size(), &painter, warnings, error, checkpoints))
    return nullptr;
  if (!painter.Finish(error)) return nullptr;
  if (warnings) warnings->insert(warnings->end(), painter.warnings().begin(), painter.warnings().end());
  // The extra reference keeps the surface alive after the painter, a local object, is gone.
  return cairo_surface_reference(painter.surface());
}

// Opens the input, checks its signature, opens the output, paints, finishes the page and commits.
// Each failure returns early without reaching Commit, with ok still false; warnings gathered
// before it stay in the result.
JobResult RunJob(std::shared_ptr<pfhost::FilterApi> api, const Job &job) {
  JobResult result;
  std::string error;
  // The picture is read from the file as the filter asks for it: the
  // signature from its first bytes, embedded bitmaps as byte ranges through a
  // second handle of their own.
  std::unique_ptr<pfhost::DiskFile> input = OpenInputFile(job.input, &error);
  // For "-", both handles read the one copy of standard input, so a pipe can serve them too.
  std::shared_ptr<pfhost::DiskFile> decodeFile = input ? OpenInputFile(job.input, &error) : nullptr;
  if (!input || !decodeFile) {
    std::string prefix = job.input + ": ";
    // The message from OpenInputFile may already begin with the file's name; cutting it off keeps
    // the name from appearing twice in the text built below.
    if (error.compare(0, prefix.size(), prefix) == 0) error = error.substr(prefix.size());
    result.error = prefix + "unreadable (" + error + ")";
    return result;
  }
  // Checked before the output is opened, so an input that is no picture does not touch the output
  // at all. PaintThroughFilter detects the ID again for its own use.
  if (pfhost::DetectFileId(input->file()) == 0) {
    result.error = job.input + ": " + kNotAPicture;
    return result;
  }
  // Declared before the painter, so it is destroyed after it. SVG and PDF surfaces hold a plain
  // pointer to this object and may still write when the painter lets go of them.
  std::unique_ptr<pfout::OutputFile> out = OpenOutput(job.output, job.outputOptions, &result.error);
  if (!out) return result;

  Painter::SurfaceMaker maker;
  switch (job.format) {
  case Format::Png: maker = MakeImage; break;
  case Format::Svg:
    // The surface writes to the output as cairo produces data, whereas a PNG page stays in memory
    // until it is painted in full.
    maker = [&out](double w, double h, std::string *) {
      return cairo_svg_surface_create_for_stream(&WriteOutput, out.get(), w, h);
    };
    break;
  case Format::Pdf:
    maker = [&out](double w, double h, std::string *) {
      return cairo_pdf_surface_create_for_stream(&WriteOutput, out.get(), w, h);
    };
    break;
  }
  Painter painter(job.scale, maker, FilterImageDecoder(api, decodeFile, job.limits));
  if (!PaintThroughFilter(api, job.input, input->file(), input->Size(), &painter, &result.warnings, &result.error,
                          job.checkpoints))
    return result;
  // Has to come before the surface is used: only after a successful Finish is the page taken as
  // complete.
  if (!painter.Finish(&error)) {
    result.error = job.input + ": " + error;
    return result;
  }
  for (const std::string &w : painter.warnings()) result.warnings.push_back(job.input + ": " + w);
  cairo_status_t status;
  if (job.format == Format::Png) {
    std::string pngError;
    if (!WritePagePng(painter.surface(), out.get(), &pngError)) {
      result.error = job.output + ": " + pngError;
      return result;
    }
    status = CAIRO_STATUS_SUCCESS;
  } else {
    // Finishing makes cairo write the rest of the document, so the status is read after it and
    // Commit comes later still.
    cairo_surface_finish(painter.surface());
    status = cairo_surface_status(painter.surface());
  }
  // When the output itself has failed, cairo's general write error is passed over, and Commit is
  // left to fill in the message.
  if (status != CAIRO_STATUS_SUCCESS && !out->failed()) {
    result.error = job.output + ": " + cairo_status_to_string(status);
    return result;
  }
  // ok is set only after this succeeds, so a true result means the output was committed and not
  // merely painted.
  if (!out->Commit(&result.error)) return result;
  result.ok = true;
  return result;
}

} // namespace pfrender
