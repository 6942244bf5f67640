/* The Qt image-format plugin for QuickDraw pictures; see pict_p.h.
 *
 * Options: Size is the page at one pixel per picture unit (as `pictconv
 * render` paints it), told from the drawing header without painting.
 * ScaledSize paints the picture at that size (fitted at one scale, and
 * stretched only where the size has other proportions than the page);
 * ClipRect (in the page's pixels) and ScaledClipRect (in the scaled page's)
 * cut a part out, as Qt defines them. BackgroundColor chooses the page:
 * none or white gives the white page (Format_RGB32), another opaque
 * colour a page of that colour, a colour of alpha 0 a transparent page
 * (Format_ARGB32, transparent where nothing was drawn), and a colour partly
 * transparent the transparent page laid over it. The page's resolution goes
 * into dotsPerMeterX/Y (scaled with the page). Under Qt 6 a read is also held
 * to the program's image allocation limit, as Qt's own readers are. */
#include "pict_p.h"

#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pictfilter/pictrender.h"

Q_LOGGING_CATEGORY(lcPict, "pictfilter.imageformats.pict", QtInfoMsg)

namespace {

// What a picture read from anything but a named file is called in messages.
const char kUnnamed[] = "picture";

bool signatureAt(const QByteArray &head, int start, bool v1) {
  const int at = start + 10;
  if (v1 && head.size() >= at + 2 && head[at] == '\x11' && head[at + 1] == '\x01') return true;
  static const char v2[6] = {'\x00', '\x11', '\x02', '\xFF', '\x0C', '\x00'};
  return head.size() >= at + 6 && std::memcmp(head.constData() + at, v2, sizeof v2) == 0;
}

// How the library's straight RGBA becomes the page's pixels.
enum class Page {
  Opaque,      // the library's page, white or of an opaque colour, as Format_RGB32
  Transparent, // transparent where nothing was drawn, as Format_ARGB32
  Over         // the transparent page laid over a colour that is partly transparent
};

void freeRendered(void *data) {
  auto *image = static_cast<pictrender_image *>(data);
  pictrender_image_free(image);
  delete image;
}

// A pixel of straight RGBA laid over the colour `under` (0xAARRGGBB).
inline uint32_t over(const uint8_t *p, uint32_t under) {
  const uint32_t a = p[3], ua = under >> 24;
  if (a == 255) return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  // Straight colour: (c a + u ua (1 - a)) / (a + ua (1 - a)), in 255ths.
  const uint32_t weight = ua * (255 - a);
  const uint32_t total = a * 255 + weight;
  if (total == 0) return 0;
  auto channel = [&](uint32_t c, uint32_t u) { return (c * a * 255 + u * weight + total / 2) / total; };
  return (total + 127) / 255 << 24 | channel(p[0], (under >> 16) & 0xFF) << 16 |
         channel(p[1], (under >> 8) & 0xFF) << 8 | channel(p[2], under & 0xFF);
}

// Turns the library's rows of R, G, B, A bytes into native 0xAARRGGBB
// words where they lie.
void toArgb(pictrender_image *image, Page page, uint32_t under) {
  for (uint32_t y = 0; y < image->height; ++y) {
    uint8_t *row = image->pixels + y * image->stride;
    for (uint32_t x = 0; x < image->width; ++x) {
      const uint8_t *p = row + 4 * x;
      uint32_t pixel = 0;
      switch (page) {
      case Page::Opaque: pixel = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; break;
      case Page::Transparent: pixel = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; break;
      case Page::Over: pixel = over(p, under); break;
      }
      std::memcpy(row + 4 * x, &pixel, sizeof pixel);
    }
  }
}

// `area` of `source` (which may reach outside it) as an image of its own,
// `fill` where the source has nothing; null when it cannot be allocated.
QImage cut(const QImage &source, const QRect &area, uint32_t fill) {
  QImage out(area.size(), source.format());
  if (out.isNull()) return out;
  out.fill(fill);
  const QRect inside = area & source.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    std::memcpy(out.scanLine(y - area.top()) + 4 * (inside.left() - area.left()),
                source.constScanLine(y) + 4 * inside.left(), 4 * static_cast<size_t>(inside.width()));
  out.setDotsPerMeterX(source.dotsPerMeterX());
  out.setDotsPerMeterY(source.dotsPerMeterY());
  return out;
}

} // namespace

PictHandler::PictHandler() = default;

PictHandler::~PictHandler() { pictrender_close(document_); }

bool PictHandler::canRead(QIODevice *device) {
  if (!device || !device->isReadable()) return false;
  // The version 2 signature behind both headers ends at byte 656.
  const QByteArray head = device->peek(656);
  return signatureAt(head, 512, true) || signatureAt(head, 640, false) || signatureAt(head, 0, true);
}

// Once the document is open (a program asked for its size first), the
// device has been read: what was found then stands, whatever lies at the
// device's position now.
bool PictHandler::canRead() const {
  if (opened_ ? document_ == nullptr : !canRead(device())) return false;
  setFormat("pict");
  return true;
}

// Qt gives an image handler no way to hand its reason to QImageReader
// (whose own error is InvalidDataError), so the reason is logged.
void PictHandler::fail(const QString &message) const {
  qCWarning(lcPict, "%s", qUtf8Printable(message));
}

// Opens the document once, from the device as it stands: a file by its
// descriptor (the library reads it where it lies), anything else read into
// memory, at most as much as the library takes from a stream.
bool PictHandler::open() const {
  if (opened_) return document_ != nullptr;
  opened_ = true;
  QIODevice *device = this->device();
  QByteArray name = kUnnamed;
  auto *file = qobject_cast<QFileDevice *>(device);
  if (file && !file->fileName().isEmpty()) name = QFile::encodeName(file->fileName());
  if (!device || !device->isReadable()) {
    fail(QString::fromLocal8Bit(name) + QStringLiteral(": cannot be read"));
    return false;
  }

  pictrender_options options;
  pictrender_options_init(&options);
  options.memory_budget = PICTRENDER_LOADER_MEMORY_BUDGET;
  char *message = nullptr;
  pictrender_status status;
  if (file && file->handle() >= 0 && !device->isSequential() && device->pos() == 0) {
    status = pictrender_open_fd(file->handle(), name.constData(), &options, &document_, &message);
  } else {
    const uint64_t limit = PICTRENDER_DEFAULT_MAX_INPUT;
    std::vector<char> bytes;
    char chunk[65536];
    for (;;) {
      const qint64 n = device->read(chunk, sizeof chunk);
      if (n < 0) {
        fail(QString::fromLocal8Bit(name) + QStringLiteral(": cannot be read: ") + device->errorString());
        return false;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<uint64_t>(n) > limit) {
        fail(QString::fromLocal8Bit(name) + QStringLiteral(": the input is larger than %1 bytes").arg(limit));
        return false;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    status = pictrender_open_bytes(bytes.data(), bytes.size(), name.constData(), &options, &document_, &message);
  }
  if (status != PICTRENDER_OK) {
    fail(QString::fromUtf8(message && *message ? message : pictrender_status_text(status)));
    pictrender_free(message);
    document_ = nullptr;
    return false;
  }
  pictrender_free(message);
  return true;
}

bool PictHandler::read(QImage *image) {
  *image = QImage();
  if (!open()) return false;
  pictrender_info info;
  if (pictrender_get_info(document_, &info) != PICTRENDER_OK) {
    fail(QString::fromUtf8(pictrender_error(document_)));
    return false;
  }
  const QString name = [&] {
    auto *file = qobject_cast<QFileDevice *>(device());
    return file && !file->fileName().isEmpty() ? file->fileName() : QString::fromLatin1(kUnnamed);
  }();
  if (info.width_pixels == 0 || info.height_pixels == 0) {
    fail(QStringLiteral("%1: the picture's frame is empty (%2,%3 to %4,%5)")
             .arg(name)
             .arg(info.frame_left)
             .arg(info.frame_top)
             .arg(info.frame_right)
             .arg(info.frame_bottom));
    return false;
  }
  if (info.width_pixels > INT32_MAX || info.height_pixels > INT32_MAX) {
    fail(name + QStringLiteral(": the picture's frame is too large"));
    return false;
  }

  // The part of the page wanted, and the size it is painted at.
  const QRect whole(0, 0, static_cast<int>(info.width_pixels), static_cast<int>(info.height_pixels));
  // A part reaching past the page keeps its size, the background beyond.
  QRect clip = whole;
  if (clipRect_.isValid()) {
    clip = clipRect_;
    if ((clip & whole).isEmpty()) {
      fail(QStringLiteral("%1: the clip rectangle lies outside the page of %2 x %3 pixels")
               .arg(name)
               .arg(whole.width())
               .arg(whole.height()));
      return false;
    }
  }
  const QSize target = scaledSize_.isValid() ? scaledSize_ : clip.size();
  if (target.isEmpty()) {
    fail(QStringLiteral("%1: no page of %2 x %3 pixels").arg(name).arg(target.width()).arg(target.height()));
    return false;
  }
  // A size of the part's proportions, up to the rounding of a pixel, is
  // painted at the scale of its side that is exact (the larger scale; the
  // other side loses at most the last part-covered pixel); one of other
  // proportions is painted fitted into it and stretched.
  const double scaleX = target.width() / static_cast<double>(clip.width());
  const double scaleY = target.height() / static_cast<double>(clip.height());
  const double larger = qMax(scaleX, scaleY);
  const bool proportional = qAbs(clip.width() * larger - target.width()) < 1 + 1e-9 &&
                            qAbs(clip.height() * larger - target.height()) < 1 + 1e-9;
  const double scale = proportional ? larger : qMin(scaleX, scaleY);

  // The page's pixels: the library paints a white page or one of an opaque
  // colour; a colour partly transparent is laid under the transparent page.
  pictrender_render_options options;
  pictrender_render_options_init(&options);
  options.scale = scale;
  Page page = Page::Opaque;
  uint32_t under = 0xFFFFFFFFu;
  if (background_.isValid() && background_.rgba() != 0xFFFFFFFFu) {
    under = background_.rgba();
    if (background_.alpha() == 255) {
      options.background = PICTRENDER_BACKGROUND_COLOR;
      options.background_color = under & 0xFFFFFFu;
    } else {
      page = background_.alpha() == 0 ? Page::Transparent : Page::Over;
      if (page == Page::Transparent) under = 0;
      options.background = PICTRENDER_BACKGROUND_TRANSPARENT;
    }
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 holds every image a reader makes to the program's allocation
  // limit (QImageReader::setAllocationLimit, in megabytes; 0 for none), as
  // it holds its own readers' images; the page painted and the part handed
  // over are both held to it.
  if (const int limit = QImageReader::allocationLimit(); limit > 0) {
    uint32_t pageWidth = 0, pageHeight = 0;
    if (pictrender_page_size(document_, &options, &pageWidth, &pageHeight) == PICTRENDER_OK) {
      QSize largest(static_cast<int>(qMin<uint32_t>(pageWidth, INT32_MAX)),
                    static_cast<int>(qMin<uint32_t>(pageHeight, INT32_MAX)));
      if (uint64_t(target.width()) * uint64_t(target.height()) > uint64_t(largest.width()) * uint64_t(largest.height()))
        largest = target;
      if (uint64_t(largest.width()) * uint64_t(largest.height()) * 4 > uint64_t(limit) * 1024 * 1024) {
        fail(QStringLiteral("%1: a page of %2 x %3 pixels is larger than Qt's image allocation limit of %4 MB")
                 .arg(name)
                 .arg(largest.width())
                 .arg(largest.height())
                 .arg(limit));
        return false;
      }
    }
  }
#endif
  auto *rendered = new pictrender_image();
  const pictrender_status status = pictrender_render_image(document_, &options, rendered);
  if (status != PICTRENDER_OK && !(status == PICTRENDER_PARTIAL && rendered->pixels)) {
    fail(QString::fromUtf8(pictrender_error(document_)));
    freeRendered(rendered);
    return false;
  }
  // What could not be painted, or was found wrong with the data, is told as
  // pictconv tells it; a page drawn in part says why.
  const QByteArray prefix = QFile::encodeName(name) + ": ";
  for (size_t i = 0, n = pictrender_warning_count(document_); i < n; ++i) {
    const QByteArray warning = pictrender_warning(document_, i);
    qCWarning(lcPict, "%s%s", warning.startsWith(prefix) ? "" : prefix.constData(), warning.constData());
  }
  // As pictconv says it: "NAME: partial: reason".
  if (status == PICTRENDER_PARTIAL) {
    QByteArray reason = pictrender_error(document_);
    if (reason.startsWith(prefix)) reason.remove(0, prefix.size());
    qCWarning(lcPict, "%spartial: %s", prefix.constData(), reason.constData());
  }
  if (rendered->width > INT32_MAX || rendered->height > INT32_MAX || rendered->stride > INT32_MAX) {
    fail(name + QStringLiteral(": the page is too large"));
    freeRendered(rendered);
    return false;
  }
  const QImage::Format format = page == Page::Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32;
  toArgb(rendered, page, under);
  // The image owns the library's pixels from here on.
  QImage result(rendered->pixels, static_cast<int>(rendered->width), static_cast<int>(rendered->height),
                static_cast<int>(rendered->stride), format, freeRendered, rendered);
  if (result.isNull()) {
    freeRendered(rendered);
    fail(name + QStringLiteral(": out of memory"));
    return false;
  }
  // One pixel per picture unit is the picture's own resolution.
  result.setDotsPerMeterX(qRound(info.resolution_x * scale / 0.0254));
  result.setDotsPerMeterY(qRound(info.resolution_y * scale / 0.0254));

  // The part wanted, at the size wanted: cut out of the page (padded with
  // the background where the page is a pixel short), stretched where the
  // size has other proportions.
  const QSize fitted = proportional ? target
                                    : QSize(qBound(1, qRound(clip.width() * scale), target.width()),
                                            qBound(1, qRound(clip.height() * scale), target.height()));
  const QRect area(QPoint(qRound(clip.x() * scale), qRound(clip.y() * scale)), fitted);
  if (area != result.rect()) result = cut(result, area, under);
  if (!result.isNull() && fitted != target) {
    // Qt stretches transparent images premultiplied; the page keeps its format.
    result = result.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
    result.setDotsPerMeterX(qRound(info.resolution_x * scaleX / 0.0254));
    result.setDotsPerMeterY(qRound(info.resolution_y * scaleY / 0.0254));
  }
  if (!result.isNull() && scaledClipRect_.isValid()) result = cut(result, scaledClipRect_, under);
  if (result.isNull()) {
    fail(name + QStringLiteral(": out of memory"));
    return false;
  }
  *image = result;
  return true;
}

bool PictHandler::supportsOption(ImageOption option) const {
  switch (option) {
  case Size:
  case ScaledSize:
  case ClipRect:
  case ScaledClipRect:
  case BackgroundColor:
  case ImageFormat: return true;
  default: return false;
  }
}

QVariant PictHandler::option(ImageOption option) const {
  switch (option) {
  case Size: {
    // From the drawing header; nothing is painted.
    pictrender_info info;
    if (!open() || pictrender_get_info(document_, &info) != PICTRENDER_OK) return QVariant();
    if (info.width_pixels > INT32_MAX || info.height_pixels > INT32_MAX) return QVariant();
    return QSize(static_cast<int>(info.width_pixels), static_cast<int>(info.height_pixels));
  }
  case ScaledSize: return scaledSize_;
  case ClipRect: return clipRect_;
  case ScaledClipRect: return scaledClipRect_;
  case BackgroundColor: return background_;
  case ImageFormat: {
    const bool opaque = !background_.isValid() || background_.alpha() == 255;
    return opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32;
  }
  default: return QVariant();
  }
}

void PictHandler::setOption(ImageOption option, const QVariant &value) {
  switch (option) {
  case ScaledSize: scaledSize_ = value.toSize(); break;
  case ClipRect: clipRect_ = value.toRect(); break;
  case ScaledClipRect: scaledClipRect_ = value.toRect(); break;
  case BackgroundColor: background_ = value.value<QColor>(); break;
  default: break;
  }
}

QImageIOPlugin::Capabilities PictPlugin::capabilities(QIODevice *device, const QByteArray &format) const {
  // "pic" names other formats too: a file so named is taken by its content.
  if (format == "pict" || format == "pct") return CanRead;
  if (!format.isEmpty() && format != "pic") return {};
  if (!device) return format.isEmpty() ? Capabilities() : Capabilities(CanRead);
  if (device->isOpen() && PictHandler::canRead(device)) return CanRead;
  return {};
}

QImageIOHandler *PictPlugin::create(QIODevice *device, const QByteArray &format) const {
  auto *handler = new PictHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("pict") : format);
  return handler;
}
