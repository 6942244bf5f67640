// Text measured for the SVG writer as the cairo player measures it (cairo's
// font faces by family, at the page's pixel scale), so that each piece of a
// run lands where the pixel page puts it. Native builds only: the writer
// itself has no cairo in it, and the browser measures with its canvas.
#ifndef PICTFILTER_RENDER_SVG_TEXT_MEASURE_H
#define PICTFILTER_RENDER_SVG_TEXT_MEASURE_H

#include "svg/svg_writer.h"

namespace pfrender {

// Advances at `pixelsPerUnit` device pixels to a picture unit (hinted
// there as the pixel page is), in picture units.
svg::TextMeasure CairoTextMeasure(double pixelsPerUnit);

} // namespace pfrender

#endif
