// The SVG page: the paint core recording for the SVG writer, which writes
// each object as it is recorded (a paging read's list is written once, at
// the end). Nothing here needs cairo.
#ifndef PICTFILTER_RENDER_SVG_SVG_PLAYER_H
#define PICTFILTER_RENDER_SVG_SVG_PLAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "core/paint_core.h"
#include "pictfilter/pictrender.h"
#include "png_writer.h"
#include "svg/svg_writer.h"

namespace pfrender::svg {

// What an SVG page may hold at once besides what its list keeps: the
// writer's buffer, a small image held whole, a band of a bitmap being
// encoded, the decoders.
constexpr uint64_t kSvgWorkingSetBytes = uint64_t{16} << 20;

// The largest page in points, either side (as a PDF page).
constexpr double kMaxSvgPageSide = 32768;

class SvgPlayer : public core::Player {
public:
  // `options.images` is left to the owner (SetImages).
  SvgPlayer(pfpng::Sink *out, WriterOptions options);

  void SetImages(core::ImageSource images) { options_.images = std::move(images); }
  void SetMemoryBudget(uint64_t bytes) { budget_ = bytes; }
  // What else the render holds (a list kept to be played at the end).
  void SetHeldElsewhere(std::function<uint64_t()> held) { heldElsewhere_ = std::move(held); }

  bool BeginPage(const core::DisplayList &list) override;
  void Play(const core::DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome = nullptr) override;
  bool Reserve(uint64_t bytes, const std::string &what, std::string *error) override;
  bool stopped() const override { return stopped_; }
  void Stop(const std::string &message) override;

  // Closes the document; false with a message when no page was begun, the
  // drawing was stopped or a write failed (failureStatus says which).
  bool Finish(std::string *error);
  bool started() const { return writer_ != nullptr; }
  pictrender_status failureStatus() const { return failureStatus_; }
  const std::vector<std::string> &warnings() const { return warnings_; }

private:
  pfpng::Sink *out_;
  WriterOptions options_;
  std::unique_ptr<Writer> writer_;
  uint64_t budget_ = 0;
  std::function<uint64_t()> heldElsewhere_;
  bool stopped_ = false;
  std::string failure_;
  pictrender_status failureStatus_ = PICTRENDER_ERROR_PICTURE;
  std::vector<std::string> warnings_;
};

// The paint core and the SVG player together: fed the host routine calls
// one by one, as the painter of a pixel page is.
class SvgPainter {
public:
  SvgPainter(pfpng::Sink *out, WriterOptions options, core::BandDecoder decoder);
  SvgPainter(const SvgPainter &) = delete;
  SvgPainter &operator=(const SvgPainter &) = delete;

  void SetTransparentPage(bool transparent) { core_.SetTransparentPage(transparent); }
  void SetPageColor(uint32_t color) { core_.SetPageColor(color); }
  void SetGenericFonts(bool generic) { core_.SetGenericFonts(generic); }
  void SetMemoryBudget(uint64_t bytes) { player_.SetMemoryBudget(bytes); }

  void OnEvent(const pfhost::Event &e) { core_.OnEvent(e); }
  // A paging host's places (see Painter).
  bool Mark();
  void Rewind() { core_.Rewind(); }

  // Ends the drawing and closes the document; false with a message.
  bool Finish(std::string *error);
  pictrender_status failureStatus() const { return player_.failureStatus(); }
  bool started() const { return player_.started(); }
  double unitsPerInchX() const { return core_.unitsPerInchX(); }
  const std::vector<std::string> &warnings() const;
  const std::string &partial() const { return core_.partial(); }

private:
  SvgPlayer player_;
  core::PaintCore core_;
  mutable std::vector<std::string> warnings_;
};

} // namespace pfrender::svg

#endif
