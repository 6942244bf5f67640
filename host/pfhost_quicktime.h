// QuickTime images inside pictures, as a host decodes them. Under the
// QuickTime extension the filter announces each QuickTime image opcode
// (0x8200 compressed, 0x8201 uncompressed) as an embedded object of file
// type PF_FILE_QUICKTIME: the byte range from the opcode to the end of its
// data. The filter decodes none of it; this header reads the image
// description and decodes the image with libavcodec into RGBA. Only the
// still-image codecs of QuickTime's image compressors are decoded: JPEG
// (jpeg, mjpa, mjpb), PNG, TIFF, GIF, BMP (WRLE), raw, Animation (rle ),
// Apple Video (rpza), Graphics (smc ), Cinepak (cvid) and Planar RGB (8BPS).
#ifndef PICTFILTER_HOST_PFHOST_QUICKTIME_H
#define PICTFILTER_HOST_PFHOST_QUICKTIME_H

#include <cstdint>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"

namespace pfhost {

// What an image description says, with where the parts lie in the object.
struct QuickTimeImageInfo {
  uint16_t opcode = 0;      // 0x8200 or 0x8201
  uint32_t dataLength = 0;  // the opcode's own length field
  int32_t matrix[9] = {};   // a, b, u, c, d, v, tx, ty, w as stored (16.16 and 2.30)
  uint16_t mode = 0;        // the transfer mode (0x8200)
  int32_t srcRect[4] = {};  // left, top, right, bottom (0x8200)
  uint32_t matteSize = 0, maskSize = 0;

  char codec[5] = {};       // the four-character codec type, "jpeg", "raw ", ...
  int32_t width = 0, height = 0;
  int16_t depth = 0;        // 1..32; 33..40 for greys of 1..8 bits
  int16_t clutId = 0;       // 0: the description holds a colour table; -1: the standard one for the depth
  uint32_t dataSize = 0;    // the compressed data's size as the description says
  uint32_t descriptionOffset = 0, descriptionSize = 0; // within the object
  uint32_t dataOffset = 0;  // within the object
  std::vector<uint32_t> palette; // 0x00RRGGBB, the description's table or the standard one; empty when direct
  std::string decoderName;  // libavcodec's decoder for the codec, empty when it is not one decoded

  // "jpeg (mjpeg) 640 x 192, 24 bits": for listings.
  std::string Summary() const;
};

// Reads an object's header and image description from its bytes (opcode
// first), without decoding. False with a message saying what is wrong.
bool ReadQuickTimeDescription(const std::vector<uint8_t> &object, QuickTimeImageInfo *info, std::string *error);
// The same for the object's byte range of a host file: reads only the
// headers, not the compressed data.
bool ReadQuickTimeDescription(HostFile *picture, uint32_t start, uint32_t length, QuickTimeImageInfo *info,
                              std::string *error);

// Decodes the object (opcode first) into out->width, out->height and
// out->rgba (row by row from the top, red, green, blue, alpha). The image is
// opaque unless the opcode's mode is one of the alpha modes (0x100 and up);
// Apple Video blocks the data skips are transparent. Image sizes are bounded
// as for bitmaps (limits.maxPixels), and an image may claim no more pixels
// than its data can draw, so that a few bytes cannot ask for a gigabyte: for
// raw, Animation, Apple Video, Graphics, Cinepak and Planar RGB the most a
// byte of the codec can draw, over the bytes the codec reads; for the others
// 4096 pixels per byte beyond a floor of 2^24 pixels. A codec not decoded,
// data the decoder refuses, or a description that does not fit the object is
// an error that names the codec; data cut short decodes as far as the
// decoder goes.
bool DecodeQuickTimeImage(const std::vector<uint8_t> &object, DecodedBitmap *out, std::string *error,
                          const BitmapLimits &limits = {});
bool DecodeQuickTimeImage(HostFile *picture, uint32_t start, uint32_t length, DecodedBitmap *out,
                          std::string *error, const BitmapLimits &limits = {});

// The decoding itself lives in a module of its own (libpfquicktime.so, which
// links libavcodec), loaded on the first image decoded, so that a program
// meeting no QuickTime image loads none of libavcodec. It is looked for as
// the filter is (DefaultFilterPath), with $PICTFILTER_QUICKTIME_MODULE for
// the override; empty when it is not installed. When it or libavcodec is
// missing, decoding fails with a message saying so; reading descriptions
// needs neither.
std::string DefaultQuickTimeModulePath();

// The standard Macintosh colour table for 1, 2, 4 or 8 bits (0x00RRGGBB);
// for 33..40, the grey ramp of depth − 32 bits from white to black.
std::vector<uint32_t> StandardMacPalette(int depth);

} // namespace pfhost

#endif
