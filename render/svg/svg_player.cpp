/*
 * Plays a display list into an SVG document within a memory budget. SvgPainter hands host events
 * to the paint core, the core drives SvgPlayer through the Player interface, and SvgPlayer passes
 * ranges of ops on to its Writer. Image data takes the way back: the writer asks the player for an
 * embedded image, and the player's source is the core. Once stopped_ is set, Play does nothing
 * more. Finish comes last and closes a begun document even after a stop.
 */
#include "svg/svg_player.h"

#include <algorithm>
#include <cmath>

#include "outcome.h"

namespace pfrender::svg {

SvgPlayer::SvgPlayer(pfpng::Sink *out, WriterOptions options) : out_(out), options_(std::move(options)) {}

bool SvgPlayer::BeginPage(const core::DisplayList &list) {
  // A player holds one page: a second call leaves the first page's writer as it is.
  if (writer_) return false;
  const core::PageInfo &h = list.page;
  double width = (static_cast<double>(h.frameRight) - h.frameLeft) * options_.scale;
  double height = (static_cast<double>(h.frameBottom) - h.frameTop) * options_.scale;
  // Negated comparisons refuse NaN as well. A frame 100 wide at scale 0.005 gives 0.5 and is
  // refused.
  if (!(width >= 1) || !(height >= 1)) {
    failure_ = "the picture's frame is empty (" + std::to_string(h.frameLeft) + "," + std::to_string(h.frameTop) +
               " to " + std::to_string(h.frameRight) + "," + std::to_string(h.frameBottom) + ")";
    return false;
  }
  if (width > kMaxSvgPageSide || height > kMaxSvgPageSide) {
    failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
    failure_ = "the page would be " + std::to_string(static_cast<long long>(width)) + " x " +
               std::to_string(static_cast<long long>(height)) + ", larger than " +
               std::to_string(static_cast<int>(kMaxSvgPageSide)) + " on a side";
    return false;
  }
  WriterOptions options = options_;
  // Zero means no limit, so a budget that the working set uses up becomes 1 and stays a limit. A
  // budget of 20 MB leaves 4 MB.
  if (budget_) options.memoryBudget = budget_ > kSvgWorkingSetBytes ? budget_ - kSvgWorkingSetBytes : 1;
  options.reserve = [this](uint64_t bytes, std::string *error) {
    return Reserve(bytes, "decoding an image of " + Megabytes(static_cast<double>(bytes)), error);
  };
  writer_ = std::make_unique<Writer>(out_, std::move(options));
  std::string error;
  // A failed start still returns true: the page counts as begun, Play is blocked by stopped_, and
  // Finish reports the message kept here.
  if (!writer_->BeginPage(list, &error)) {
    failure_ = error;
    failureStatus_ = PICTRENDER_ERROR_WRITE;
    stopped_ = true;
  }
  return true;
}

void SvgPlayer::Play(const core::DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome) {
  if (!writer_ || stopped_) return;
  ImageResult image;
  writer_->Play(list, from, to, &image);
  // A range without a streamed image leaves the caller's outcome untouched.
  if (image.played && outcome) {
    outcome->decoded = image.decoded;
    outcome->begun = image.begun;
    outcome->height = image.height;
    outcome->heldRows = image.heldRows;
    outcome->overBudget = image.overBudget;
    outcome->error = image.error;
  }
  if (writer_->writeFailed()) {
    // Nothing more can reach the file.
    if (failure_.empty()) {
      failure_ = pictrender_status_text(PICTRENDER_ERROR_WRITE);
      failureStatus_ = PICTRENDER_ERROR_WRITE;
    }
    stopped_ = true;
  }
}

bool SvgPlayer::Reserve(uint64_t bytes, const std::string &what, std::string *error) {
  if (budget_ == 0) return true;
  uint64_t held = heldElsewhere_ ? heldElsewhere_() : 0;
  // With a budget of 64 MB and 8 MB held, an image of 32 MB needs 56 and passes; one of 48 MB
  // needs 72 and stops the page.
  uint64_t need = kSvgWorkingSetBytes + held + bytes;
  if (need <= budget_) return true;
  *error = OverBudget(budget_, what, static_cast<double>(need),
                      " with the page's " + Megabytes(static_cast<double>(held)) + " and the working set's " +
                          Megabytes(static_cast<double>(kSvgWorkingSetBytes)));
  Stop(*error);
  return false;
}

void SvgPlayer::Stop(const std::string &message) {
  // The first message is kept, since later failures may only follow from it.
  if (failure_.empty()) {
    failure_ = message;
    failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
  }
  stopped_ = true;
}

bool SvgPlayer::Finish(std::string *error) {
  if (!writer_ || stopped_) {
    // A document begun is still closed, so that what was written parses.
    std::string ignored;
    if (writer_) writer_->Finish(&ignored);
    *error = failure_.empty() ? "the filter sent no drawing" : failure_;
    return false;
  }
  if (!writer_->Finish(error)) {
    failureStatus_ = PICTRENDER_ERROR_WRITE;
    *error = pictrender_status_text(PICTRENDER_ERROR_WRITE);
    return false;
  }
  return true;
}

SvgPainter::SvgPainter(pfpng::Sink *out, WriterOptions options, core::BandDecoder decoder)
    : player_(out, std::move(options)), core_(&player_, std::move(decoder)) {
  // Both callbacks capture this, so the painter must stay where it was built.
  player_.SetImages([this](const core::Embed &embed, core::ImageBands *bands, std::string *error) {
    return core_.StreamImage(embed, bands, error);
  });
  player_.SetHeldElsewhere([this] { return core_.ListBytes(); });
}

bool SvgPainter::Mark() {
  if (!core_.started()) return false;
  core_.Mark();
  return true;
}

bool SvgPainter::Finish(std::string *error) {
  // Ops the core still holds must reach the player before the document closes.
  core_.Flush();
  return player_.Finish(error);
}

const std::vector<std::string> &SvgPainter::warnings() const {
  // Rebuilt on each call, so a reference returned earlier shows the new contents.
  warnings_ = core_.warnings();
  for (const std::string &w : player_.warnings())
    if (warnings_.size() < 20 && std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end())
      warnings_.push_back(w);
  return warnings_;
}

} // namespace pfrender::svg
