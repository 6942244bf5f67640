// For the renderer's tests: host events made by hand, a painter on an image
// surface, and pixel probes.
#ifndef PICTFILTER_TESTS_SUPPORT_RENDER_PROBE_H
#define PICTFILTER_TESTS_SUPPORT_RENDER_PROBE_H

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "pfhost.h"
#include "painter.h"

namespace renderprobe {

// Lets a test compose a list of host calls, paint it in memory and check single pixels. The event
// makers fill a pfhost::Event with a packed record, positional arguments or both, and Paint passes
// the list in order to a pfrender::Painter that draws on a surface from ImageMaker. FromSurface
// copies that surface into an Image, which owns its pixels and so outlives the painter. ReadPng
// takes the same path, so painted and stored images compare in one pixel form.
inline pfhost::Event Ints(int32_t routine, int32_t code, std::initializer_list<int32_t> values) {
  pfhost::Event e;
  e.routine = routine;
  e.code = code;
  e.record.resize(4 * values.size());
  size_t at = 0;
  for (int32_t v : values) {
    std::memcpy(e.record.data() + at, &v, 4);
    at += 4;
  }
  return e;
}
inline pfhost::Event Obj(int32_t code, std::initializer_list<int32_t> values = {}) {
  return Ints(SO_DRAW_OBJECT, code, values);
}
inline pfhost::Event Attr(int32_t code, std::initializer_list<int32_t> values) {
  return Ints(SO_DRAW_ATTR, code, values);
}
inline pfhost::Event Call(int32_t routine, std::initializer_list<int64_t> args) {
  pfhost::Event e;
  e.routine = routine;
  e.args = args;
  return e;
}
// The drawing header for the frame, with a solid background brush.
inline pfhost::Event Header(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t brushStyle = 0,
                            uint32_t brushColor = 0x00FFFFFF, int32_t brushHandle = 0) {
  // The leading 48 equals the record's size: twelve values of 4 bytes each.
  return Ints(SO_DRAWING_HEADER, 0,
              {48, left, top, right, bottom, 72, 72, 0x10000001, 0x00FFFFFF, brushStyle,
               static_cast<int32_t>(brushColor), brushHandle});
}
inline pfhost::Event Pattern(int32_t handle, std::initializer_list<uint8_t> patternBytes) {
  PatternBitmapRecord p{1, 8, 8, 2, 1, 1, {}};
  int i = 0;
  for (uint8_t b : patternBytes) {
    // The bits go in inverted, so a set pattern bit becomes 0 in the record: 0xAA is stored as
    // 0x55, 0xFF.
    uint8_t row[2] = {static_cast<uint8_t>(~b), 0xFF};
    std::memcpy(&p.rows[i++], row, 2);
  }
  pfhost::Event e;
  e.routine = SO_PATTERN_BITMAP;
  e.args = {1, 40, 1};
  e.record.resize(sizeof p);
  std::memcpy(e.record.data(), &p, sizeof p);
  // The handle stands as the host's answer to this call; a brush record sent later names the
  // pattern by the same number.
  e.answer = handle;
  return e;
}

// An embedded object's header: its byte range of the picture.
inline pfhost::Event EmbedHeaderEvent(uint32_t start, uint32_t length) {
  pfhost::Event e;
  e.routine = SO_EMBED_HEADER;
  e.record.assign(PF_EMBED_HEADER_SIZE, 0);
  std::memcpy(&e.record[PF_EMBED_HEADER_OFF_START], &start, 4);
  std::memcpy(&e.record[PF_EMBED_HEADER_OFF_LENGTH], &length, 4);
  return e;
}

// The placement of embedded object `index`.
inline pfhost::Event PlaceEvent(uint32_t index, int32_t left, int32_t top, int32_t width, int32_t height) {
  pfhost::Event e;
  e.routine = SO_EMBED_PLACE;
  e.args = {0, index};
  e.record.assign(PF_EMBED_PLACE_SIZE, 0);
  std::memcpy(&e.record[PF_EMBED_PLACE_OFF_LEFT], &left, 4);
  std::memcpy(&e.record[PF_EMBED_PLACE_OFF_TOP], &top, 4);
  std::memcpy(&e.record[PF_EMBED_PLACE_OFF_WIDTH], &width, 4);
  std::memcpy(&e.record[PF_EMBED_PLACE_OFF_HEIGHT], &height, 4);
  return e;
}

inline cairo_surface_t *ImageMaker(double w, double h, std::string *) {
  // A fractional size is cut towards zero: 10.7 by 5.2 gives a 10 x 5 surface.
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
}

// A painted image: the pixels of an image surface as 0x00RRGGBB.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const {
    // A probe outside the image gets a value that no pixel from FromSurface can equal, since those
    // have a zero top byte.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

inline Image FromSurface(cairo_surface_t *s) {
  Image image;
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return image;
  // Cairo may still hold pending drawing; it must be flushed before the pixel memory is read
  // directly.
  cairo_surface_flush(s);
  image.width = cairo_image_surface_get_width(s);
  image.height = cairo_image_surface_get_height(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t v;
      // Rows are stepped by the stride, which may be larger than width * 4.
      std::memcpy(&v, data + static_cast<size_t>(y) * stride + x * 4, 4);
      // The top byte is undefined in RGB24 and alpha in ARGB32, so it is dropped before pixels are
      // compared.
      image.pixels[static_cast<size_t>(y) * image.width + x] = v & 0x00FFFFFF;
    }
  return image;
}

inline Image ReadPng(const std::string &path) {
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  Image image;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) image = FromSurface(s);
  // Cairo returns a surface object even when loading fails, so it is released on both paths, after
  // the pixels are copied.
  cairo_surface_destroy(s);
  return image;
}

// Feeds the events to a painter at `scale` and returns what it painted.
inline Image Paint(const std::vector<pfhost::Event> &events, double scale = 1,
                   pfrender::Painter::ImageDecoder decoder = {}) {
  pfrender::Painter painter(scale, ImageMaker, std::move(decoder));
  for (const pfhost::Event &e : events) painter.OnEvent(e);
  std::string error;
  // Finish comes before the surface is read; on failure the error text is dropped and the caller
  // sees a 0 x 0 image.
  if (!painter.Finish(&error)) return Image{};
  return FromSurface(painter.surface());
}

// 0x00BBGGRR (the filter's colours) as 0x00RRGGBB (the image's).
constexpr uint32_t Rgb(uint32_t bgr) { return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

inline std::string Hex(uint32_t v) {
  char b[16];
  // Six digits are a minimum: white prints as 0xFFFFFF, the out-of-range value of Image::At as
  // 0xFFFFFFFF.
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

} // namespace renderprobe

#endif
