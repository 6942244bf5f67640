// The bundled sample picture: a version 2 picture behind a 512-byte file
// header that shows shapes, lines, polygons, text, colours, a pattern and two
// bitmaps, built byte by byte here.
#ifndef PICTFILTER_TOOLS_RENDER_SAMPLE_H
#define PICTFILTER_TOOLS_RENDER_SAMPLE_H

#include <cstdint>
#include <vector>

namespace pfrender {

std::vector<uint8_t> BuildSamplePicture();

// Where the sample's parts lie (picture coordinates, frame 0,0 to 320,240)
// and what colour they are (0x00RRGGBB), for the tests that look at it.
struct SampleProbe {
  int x, y;
  uint32_t rgb;
  const char *what;
};
std::vector<SampleProbe> SampleProbes();

} // namespace pfrender

#endif
