// The painter: the paint core recording for the cairo player.
#include "painter.h"

#include <algorithm>

namespace pfrender {

namespace {

// A decoder of whole images, its images handed on as one band.
Painter::BandDecoder WholeImages(Painter::ImageDecoder decoder) {
  // An empty decoder stays empty here, because a wrapper around it would test as set and then
  // throw when called.
  if (!decoder) return {};
  return [decoder = std::move(decoder)](const EmbeddedObject &object, ImageBands *bands, std::string *error) {
    RenderImage image;
    if (!decoder(object, &image, error)) return false;
    // The signs are checked before the casts, which would turn a negative side into a huge size_t.
    // A 3 x 2 image must hold exactly 6 pixels, handed on below with a stride of 12 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
      *error = "the image has no pixels";
      return false;
    }
    return bands->Begin(image.width, image.height, error) &&
           bands->Band(0, image.height, image.pixels.data(), static_cast<size_t>(image.width) * 4, error);
  };
}

} // namespace

Painter::Painter(double scale, SurfaceMaker maker, ImageDecoder decoder)
    : Painter(scale, std::move(maker), WholeImages(std::move(decoder))) {}

// Both callbacks capture this and use core_, which is constructed after player_, so neither may
// run before construction ends.
Painter::Painter(double scale, SurfaceMaker maker, BandDecoder decoder)
    : player_(scale, std::move(maker),
              [this](const core::Embed &embed, ImageBands *bands, std::string *error) {
                return core_.StreamImage(embed, bands, error);
              }),
      core_(&player_, std::move(decoder)) {
  player_.SetHeldElsewhere([this] { return core_.ListBytes(); });
}

bool Painter::Mark() {
  if (!core_.started()) return false;
  core_.Mark();
  return true;
}

bool Painter::Finish(std::string *error) {
  // The core is flushed first, while the player can still take what it hands over.
  core_.Flush();
  return player_.Finish(error);
}

// Each call rebuilds the list behind the returned reference. With 18 core warnings, at most 2 new
// ones from the player are added.
const std::vector<std::string> &Painter::warnings() const {
  warnings_ = core_.warnings();
  for (const std::string &w : player_.warnings())
    if (warnings_.size() < 20 && std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end())
      warnings_.push_back(w);
  return warnings_;
}

} // namespace pfrender
