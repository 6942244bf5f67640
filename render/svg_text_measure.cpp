/*
 * Measures text advances on a 1 x 1 cairo surface to which nothing is drawn. The returned function
 * and its copies share one context, which remembers the last face and size so that runs alike skip
 * selecting them again.
 */
#include "svg_text_measure.h"

#include <cairo.h>

#include <cmath>
#include <memory>

namespace pfrender {

namespace {

struct Measurer {
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  // The face last selected.
  std::string family;
  // No masked style equals this, so the first run selects its face even when the name is empty.
  uint8_t style = 0xFF;
  double size = -1;
  ~Measurer() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

} // namespace

svg::TextMeasure CairoTextMeasure(double pixelsPerUnit) {
  auto m = std::make_shared<Measurer>();
  m->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  m->cr = cairo_create(m->surface);
  if (cairo_status(m->cr) != CAIRO_STATUS_SUCCESS) return {};
  double scale = pixelsPerUnit > 0 && std::isfinite(pixelsPerUnit) ? pixelsPerUnit : 1;
  // Extents come back in user space: at scale 2, an advance of 30 pixels returns as 15 units.
  cairo_scale(m->cr, scale, scale);
  return [m](const core::DisplayList &list, const core::TextRun &run, const std::string &text) -> double {
    std::string family = list.String(run.face);
    uint8_t style = run.style & (core::kTextBold | core::kTextItalic);
    if (family != m->family || style != m->style) {
      cairo_select_font_face(m->cr, family.c_str(),
                             (style & core::kTextItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                             (style & core::kTextBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      m->family = family, m->style = style, m->size = -1;
    }
    if (run.size != m->size) {
      cairo_set_font_size(m->cr, run.size);
      m->size = run.size;
    }
    cairo_text_extents_t ext;
    cairo_text_extents(m->cr, text.c_str(), &ext);
    // A cairo context keeps its first error, so after one failure every later call returns -1 too.
    if (cairo_status(m->cr) != CAIRO_STATUS_SUCCESS) return -1;
    return ext.x_advance;
  };
}

} // namespace pfrender
