// Fuzz target: the input as a picture, painted through the paint core by
// both of its native players: to SVG by our writer, and to a page of pixels
// by cairo, small (a quarter scale) and within a memory budget, with every
// drawing extension on. Crashes, leaks and sanitizer reports are findings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "page_render.h"
#include "picture_source.h"
#include "png_writer.h"

namespace {

class Discard : public pfpng::Sink {
public:
  bool Write(const void *, size_t) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
  pfrender::PictureSource source = pfrender::BytesSource(bytes);
  pfrender::PageOptions options;
  options.scale = 0.25;
  options.extensions = PF_EXT_ALL;
  options.memoryBudget = uint64_t{64} << 20;
  options.limits.maxPixels = uint64_t{1} << 20;
  Discard svg, png;
  pfrender::RenderToStream(fuzzing::LinkedFilter(), "input", source, pfrender::Format::Svg, options, &svg);
  pfrender::RenderToStream(fuzzing::LinkedFilter(), "input", source, pfrender::Format::Png, options, &png);
  return 0;
}
