// The cairo player: plays a display list onto a cairo surface (an image
// for RGBA and PNG, a PDF or SVG page), with the memory budget of the page
// and what it holds.
#ifndef PICTFILTER_RENDER_CAIRO_CAIRO_PLAYER_H
#define PICTFILTER_RENDER_CAIRO_CAIRO_PLAYER_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "core/paint_core.h"
#include "pictfilter/pictrender.h"

namespace pfrender {

// What a page may hold besides its own pixels: a band of an embedded bitmap,
// the part of the page a raster operation combines at once, the decoders
// and the writer.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;
constexpr uint64_t kInkStripBytes = uint64_t{4} << 20;
constexpr uint64_t kWorkingSetBytes = uint64_t{16} << 20;
// The largest piece of a bitmap a vector page is given as one image.
constexpr uint64_t kPieceBytes = uint64_t{8} << 20;

class CairoPlayer : public core::Player {
public:
  // Makes the drawing surface once the page is known; width and height are
  // in device units (pixels for an image surface, points for PDF and SVG).
  // Null with a message when it cannot.
  using SurfaceMaker = std::function<cairo_surface_t *(double width, double height, std::string *error)>;

  CairoPlayer(double scale, SurfaceMaker maker, core::ImageSource images);
  ~CairoPlayer() override;
  CairoPlayer(const CairoPlayer &) = delete;
  CairoPlayer &operator=(const CairoPlayer &) = delete;

  void SetAntialias(bool antialias) { antialias_ = antialias; }
  void SetMemoryBudget(uint64_t bytes) { budget_ = bytes; }
  void SetFallbackDensity(double x, double y) {
    fallbackX_ = x;
    fallbackY_ = y;
  }
  // What else the render holds (a list kept to be played at the end),
  // counted in the budget.
  void SetHeldElsewhere(std::function<uint64_t()> held) { heldElsewhere_ = std::move(held); }

  bool BeginPage(const core::DisplayList &list) override;
  void Play(const core::DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome = nullptr) override;
  bool Reserve(uint64_t bytes, const std::string &what, std::string *error) override;
  bool stopped() const override { return stopped_; }
  void Stop(const std::string &message) override;

  // Ends the drawing and flushes the surface; false with a message when
  // cairo reports a failure.
  bool Finish(std::string *error);
  bool started() const { return cr_ != nullptr; }
  cairo_surface_t *surface() const { return surface_; }
  const std::string &failure() const { return failure_; }
  pictrender_status failureStatus() const { return failureStatus_; }
  bool surfaceRefused() const { return surfaceRefused_; }
  const std::vector<std::string> &warnings() const { return warnings_; }

  // The largest page in device units, either side.
  static constexpr double kMaxPageSide = 32768;

  class PlacedBands;

private:
  struct Box {
    double left, top, right, bottom;
  };
  void Apply(const core::DisplayList &list, const core::Op &op);
  void SetUserSpace(double dx, double dy);
  bool SetPaint(const core::DisplayList &list, uint32_t paint);
  cairo_surface_t *ImageSurface(const core::DisplayList &list, uint32_t image);
  void BuildPath(const core::DisplayList &list, uint32_t path);
  void PlayOne(const core::DisplayList &list, const core::Op &op, core::ImageOutcome *outcome);
  void Inked(cairo_operator_t op, const Box &box, const std::function<void()> &draw);
  void PaintRun(const core::DisplayList &list, const core::TextRun &run);
  void PlayImage(const core::DisplayList &list, const core::Op &op, core::ImageOutcome *outcome);

  void BeginPlaced(PlacedBands *placed);
  bool KeepWholeRow(PlacedBands *placed, const uint32_t *row, std::string *error);
  void PaintReduced(PlacedBands *placed);
  void FinishPlaced(PlacedBands *placed);
  void PaintWhole(PlacedBands *placed);
  bool PaintBand(const PlacedBands &placed, int32_t y, int32_t rows, int32_t from, const uint32_t *pixels,
                 size_t stride, std::string *error);
  uint64_t PageBytes() const;
  bool WithinBudget(uint64_t more, const std::string &what, std::string *error);
  void Warn(const std::string &message);

  double scale_;
  double scaleX_, scaleY_;
  SurfaceMaker maker_;
  core::ImageSource images_;
  bool antialias_ = true;
  uint64_t budget_ = 0;
  uint64_t held_ = 0;
  std::function<uint64_t()> heldElsewhere_;
  double fallbackX_ = 0, fallbackY_ = 0;
  bool fallbackCounted_ = false;
  double pageWidth_ = 0, pageHeight_ = 0;
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
  std::string failure_;
  pictrender_status failureStatus_ = PICTRENDER_ERROR_PICTURE;
  bool surfaceRefused_ = false;
  bool stopped_ = false;
  std::vector<std::string> warnings_;

  // The user space and clip last set.
  bool spaceSet_ = false;
  double spaceX_ = 0, spaceY_ = 0;
  bool clipped_ = false;
  core::Clip clip_;
  std::vector<core::Rect> clipRects_;
  // The surfaces of the images the list holds, by their pixels.
  struct Held {
    std::shared_ptr<const std::vector<uint32_t>> pixels;
    cairo_surface_t *surface = nullptr;
  };
  std::map<const void *, Held> surfaces_;
};

} // namespace pfrender

#endif
