// The legacy QuickTime codecs a picture may hold, decoded here into RGBA
// without any library: raw, Animation (rle ), Apple Video (rpza), Graphics
// (smc ), Cinepak (cvid), Planar RGB (8BPS) and BMP (WRLE). Each decoder
// keeps its state in locals, checks every read against the data's end and
// writes only into the frame it is given; what the data does not draw keeps
// the frame's starting value. A decoder stops where its data ends or stops
// making sense and keeps what it drew; it fails only when the data cannot
// start an image (a header cut short, a depth the codec does not have).
#ifndef PICTFILTER_HOST_QUICKTIME_CODECS_H
#define PICTFILTER_HOST_QUICKTIME_CODECS_H

#include <cstddef>
#include <cstdint>

namespace pfhost {

enum class LegacyCodec { Raw, Animation, AppleVideo, Graphics, Cinepak, PlanarRgb, WindowsRle };

// The frame to decode into: width × height RGBA pixels, row by row from the
// top, already set to what undrawn pixels show.
struct LegacyFrame {
  int32_t width = 0, height = 0;
  int depth = 0;                     // as the description says: 1..32, 33..40 for greys
  const uint32_t *palette = nullptr; // 0x00RRGGBB, for the indexed depths
  uint32_t paletteSize = 0;
  bool keepAlpha = false;            // 32-bit pixels keep their alpha; else they are opaque
  uint8_t *rgba = nullptr;
};

// The codec of a four-character type, or false when it is none of these.
bool FindLegacyCodec(const char type[4], LegacyCodec *codec);

// What undrawn pixels of the codec show, as RGBA with red in the lowest
// byte: transparent black for Apple Video (a picture's single frame has
// nothing where its blocks are skipped), the palette's first colour for
// indexed frames, opaque black otherwise.
uint32_t LegacyBackground(LegacyCodec codec, const LegacyFrame &frame);
// Sets every pixel of the frame to that.
void FillLegacyBackground(LegacyCodec codec, const LegacyFrame &frame);

// Decodes `size` bytes into the frame. False, with a short reason in
// `error` (at least 128 bytes), only when nothing could be decoded.
bool DecodeLegacy(LegacyCodec codec, const uint8_t *data, size_t size, const LegacyFrame &frame, char *error,
                  size_t errorSize);

} // namespace pfhost

#endif
