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
#include <utility>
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
  // Before the page begins: the threads a page of pixels is played with,
  // band by band (0: the processors, at most kMaxLanes; 1: one).
  void SetThreads(int threads) { threads_ = threads; }
  // How many ops a recorder may gather before it has them played (a page
  // played in bands takes them a run at a time).
  size_t batchOps() const override { return lanes_.size() > 1 ? 4 * kParallelOps : 1; }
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
  // How many ops were played band by band.
  size_t bandedOps() const { return bandedOps_; }

  // The largest page in device units, either side.
  static constexpr double kMaxPageSide = 32768;

  class PlacedBands;

  // Four bands give most of what more would (each band also builds the
  // paths of the objects that reach into it).
  static constexpr unsigned kMaxLanes = 4;
  static constexpr int kMinLaneRows = 64;
  static constexpr size_t kParallelOps = 512;

private:
  // A context drawing onto the page, or onto the rows of one band of it,
  // with the user space and clip it has set.
  struct Lane {
    cairo_t *cr = nullptr;
    cairo_surface_t *surface = nullptr;
    double top = 0;  // its first row of the page
    double rows = 0; // its rows (0: the whole page)
    bool spaceSet = false;
    double spaceX = 0, spaceY = 0;
    bool clipped = false;
    core::Clip clip;
    std::vector<core::Rect> clipRects;
    Lane() = default;
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;
    ~Lane();
  };
  // The whole page's context (which the player owns, as cr_).
  struct MainLane : Lane {
    ~MainLane() { cr = nullptr, surface = nullptr; }
  };
  void MakeLanes();
  void ClipToBand(Lane &L);
  void PlayRange(Lane &L, const core::DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome);
  void PlayRun(const core::DisplayList &list, size_t from, size_t to);
  void PlayBands(const core::DisplayList &list, size_t from, size_t to);
  static bool BandSafe(const core::DisplayList &list, const core::Op &op);
  std::pair<double, double> RowsOf(const core::DisplayList &list, size_t i) const;
  struct Box {
    double left, top, right, bottom;
  };
  void Apply(Lane &L, const core::DisplayList &list, const core::Op &op);
  void SetUserSpace(Lane &L, double dx, double dy);
  bool SetPaint(Lane &L, const core::DisplayList &list, uint32_t paint);
  cairo_surface_t *ImageSurface(const core::DisplayList &list, uint32_t image);
  void BuildPath(Lane &L, const core::DisplayList &list, uint32_t path);
  void PlayOne(Lane &L, const core::DisplayList &list, const core::Op &op, core::ImageOutcome *outcome);
  void Inked(Lane &L, cairo_operator_t op, const Box &box, const std::function<void()> &draw);
  void PaintRun(Lane &L, const core::DisplayList &list, const core::TextRun &run);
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

  int threads_ = 0;
  MainLane main_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  size_t bandedOps_ = 0;
  std::vector<std::pair<double, double>> rowsOf_; // of the run being played in bands
  // The surfaces of the images the list holds, by their pixels.
  struct Held {
    std::shared_ptr<const std::vector<uint32_t>> pixels;
    cairo_surface_t *surface = nullptr;
  };
  std::map<const void *, Held> surfaces_;
};

} // namespace pfrender

#endif
