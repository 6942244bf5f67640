// The painter: a host that draws what the filter sends with cairo. It is fed
// the recorded host routine calls one by one (OnEvent), so it can be driven
// by the filter or by a hand-made list of events. The paint core
// (core/paint_core.h) makes them into a display list; the cairo player
// (cairo/cairo_player.h) plays it onto the page.
#ifndef PICTFILTER_RENDER_PAINTER_H
#define PICTFILTER_RENDER_PAINTER_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cairo/cairo_player.h"
#include "core/display_list.h"
#include "core/paint_core.h"
#include "core/text.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pictfilter/pictrender.h"

namespace pfrender {

// One embedded object as the filter announced it: a bitmap (tag
// PF_EMBED_TAG_BITMAP) or a pixel pattern (PF_EMBED_TAG_PATTERN), a byte
// range of the picture stream to be read as file type 5015; or a QuickTime
// image (file type PF_FILE_QUICKTIME), decoded by the host library.
using EmbeddedObject = pfhost::EmbeddedObject;

// A decoded picture: pixels 0xAARRGGBB (colours multiplied by alpha, as
// cairo keeps them), row after row.
struct RenderImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Receives a decoded image a band of rows at a time, as its rows arrive.
using ImageBands = core::ImageBands;

using core::kPatternCacheBytes;

class Painter {
public:
  using SurfaceMaker = CairoPlayer::SurfaceMaker;
  // Decodes an embedded object whole; false with a message when it cannot.
  using ImageDecoder = std::function<bool(const EmbeddedObject &, RenderImage *, std::string *error)>;
  // Decodes an embedded object into `bands` as its rows arrive; false with
  // a message when it cannot.
  using BandDecoder = core::BandDecoder;

  Painter(double scale, SurfaceMaker maker, ImageDecoder decoder = {});
  Painter(double scale, SurfaceMaker maker, BandDecoder decoder);
  Painter(const Painter &) = delete;
  Painter &operator=(const Painter &) = delete;

  // Before the page begins: leave the page transparent where nothing is
  // drawn (by default it takes the picture's background), and paint with
  // or without smoothed edges (by default with).
  void SetTransparentPage(bool transparent) { core_.SetTransparentPage(transparent); }
  // Before the page begins: a page of this colour (0x00BBGGRR) where
  // nothing is drawn, instead of the picture's background.
  void SetPageColor(uint32_t color) { core_.SetPageColor(color); }
  void SetAntialias(bool antialias) { player_.SetAntialias(antialias); }
  // Before the page begins: the threads a page of pixels is played with,
  // band by band (0, the default: the processors, at most 4; 1: one).
  void SetThreads(int threads) { player_.SetThreads(threads); }
  // Bytes the render may hold at once, 0 for no bound but the working set's:
  // the page's pixels (its maker refuses a page beyond the budget), the
  // working set, what a vector page records of the bitmaps painted into it,
  // what a QuickTime image holds while it is decoded and the display list
  // a paging read keeps. Beyond it the drawing stops and Finish fails with
  // a message saying what was needed.
  void SetMemoryBudget(uint64_t bytes) { player_.SetMemoryBudget(bytes); }
  // A vector page whose operations other than painting over are drawn as
  // pixels, into an image of the whole page at this many pixels to a page
  // unit: the first such operation counts that image in the budget.
  void SetFallbackDensity(double x, double y) { player_.SetFallbackDensity(x, y); }
  // Paint text in the generic families alone (serif, sans-serif, ...),
  // not in the faces that stand for the pictures' fonts.
  void SetGenericFonts(bool generic) { core_.SetGenericFonts(generic); }

  void OnEvent(const pfhost::Event &e) { core_.OnEvent(e); }

  // The picture's resolution from its drawing header, units per inch (72
  // until the header has come).
  double unitsPerInchX() const { return core_.unitsPerInchX(); }
  double unitsPerInchY() const { return core_.unitsPerInchY(); }

  // Ends the drawing (a paging read's list is played now) and flushes the
  // surface; the owner of the surface writes or finishes it. False with a
  // message when no page was ever begun or cairo reports a failure.
  bool Finish(std::string *error);
  // What kept the page from being finished, when Finish fails.
  pictrender_status failureStatus() const { return player_.failureStatus(); }
  // True when the surface maker gave no page (its own reason says why).
  bool surfaceRefused() const { return player_.surfaceRefused(); }

  bool started() const { return player_.started(); }

  // For a paging host that reads a stretch again: Mark keeps the place in
  // the display list and the polygon or text run being assembled; Rewind
  // drops what was recorded since (nothing of it was painted: from the
  // first Mark on, ops are painted at a Mark, all that came before it). The
  // drawing attributes are kept, as a host keeps them. Mark is false when
  // there is no page yet.
  bool Mark();
  void Rewind() { core_.Rewind(); }
  cairo_surface_t *surface() const { return player_.surface(); }
  // Things that could not be painted, one line each, for the user.
  const std::vector<std::string> &warnings() const;
  // Why the page is not the whole picture (a bitmap whose data ended
  // early); empty when nothing was cut short.
  const std::string &partial() const { return core_.partial(); }
  // How many ops were played band by band, a thread a band.
  size_t bandedOps() const { return player_.bandedOps(); }
  // What the core recorded and keeps (a paging read's list).
  const core::DisplayList &list() const { return core_.list(); }

  // The largest page in device units, either side.
  static constexpr double kMaxPageSide = CairoPlayer::kMaxPageSide;

private:
  CairoPlayer player_;
  core::PaintCore core_;
  mutable std::vector<std::string> warnings_;
};

} // namespace pfrender

#endif
