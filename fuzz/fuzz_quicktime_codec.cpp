// One legacy QuickTime codec of the host library (PF_FUZZ_CODEC, the
// number of a pfhost::LegacyCodec) decoding the input. The first three
// bytes choose the frame: width and height (1 to 256 pixels) and the depth
// (an index into the depths the codec has, grey ones among them); the rest
// is the codec's data. The frame is the decoder's only memory, and a
// decoder must stay inside it and inside the data whatever they say.
#include <cstdint>
#include <cstring>
#include <vector>

#include "quicktime_codecs.h"

#ifndef PF_FUZZ_CODEC
#error "PF_FUZZ_CODEC names the codec"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  static const int kDepths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40, 3};
  pfhost::LegacyFrame frame;
  frame.width = data[0] + 1;
  frame.height = data[1] + 1;
  frame.depth = kDepths[data[2] % (sizeof kDepths / sizeof kDepths[0])];
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
  frame.palette = palette;
  frame.paletteSize = 256;
  // The frame exactly: any write past it is a finding.
  std::vector<uint8_t> rgba(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4, 0);
  frame.rgba = rgba.data();
  // The data in a block of its own size, so that any read past it is one too.
  std::vector<uint8_t> body(data + 3, data + size);
  char error[128];
  const auto codec = static_cast<pfhost::LegacyCodec>(PF_FUZZ_CODEC);
  uint32_t background = pfhost::LegacyBackground(codec, frame);
  (void)background;
  pfhost::DecodeLegacy(codec, body.empty() ? nullptr : body.data(), body.size(), frame, error, sizeof error);
  return 0;
}
