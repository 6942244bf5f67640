// Builds the QuickTime image opcode (0x8200) of a version 2 picture for
// tests: the matrix, the source rectangle, an image description and the
// compressed data.
#ifndef PICTFILTER_TESTS_SUPPORT_QUICKTIME_BUILDER_H
#define PICTFILTER_TESTS_SUPPORT_QUICKTIME_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/pict_builder.h"

namespace qtbuild {

struct QuickTimeImage {
  std::string codec = "raw "; // four characters
  int width = 0, height = 0;
  int depth = 24;
  int clutId = -1;                // 0 with a colour table
  std::vector<uint32_t> colours;  // 0x00RRGGBB, written as the description's colour table when clutId is 0
  std::vector<uint8_t> data;      // the compressed image
  // The matrix: scale (16.16) and translation (16.16), the rest identity.
  int32_t scaleX = 1 << 16, scaleY = 1 << 16;
  int32_t translateX = 0, translateY = 0;
  uint16_t mode = 0;    // transfer mode
  int32_t extraLength = 0; // added to the opcode's length field (negative: a length that falls short)
  int64_t declaredSize = -1; // the description's data size; -1: the data's own
};

inline std::vector<uint8_t> Description(const QuickTimeImage &image) {
  PictBuilder d;
  std::vector<uint8_t> table;
  if (image.clutId == 0 && !image.colours.empty()) {
    PictBuilder t;
    t.Long(0).Word(0x8000).Word(static_cast<int>(image.colours.size()) - 1);
    for (size_t i = 0; i < image.colours.size(); ++i) {
      uint32_t c = image.colours[i];
      t.Word(static_cast<int>(i));
      t.Word(static_cast<int>((c >> 16 & 0xFF) * 0x101)).Word(static_cast<int>((c >> 8 & 0xFF) * 0x101));
      t.Word(static_cast<int>((c & 0xFF) * 0x101));
    }
    table = t.bytes;
  }
  d.Long(static_cast<uint32_t>(86 + table.size()));
  for (int i = 0; i < 4; ++i) d.Byte(static_cast<unsigned char>(image.codec[static_cast<size_t>(i)]));
  d.Long(0).Word(0).Word(0);         // reserved, data reference index
  d.Word(0).Word(0).Long(0);         // version, revision, vendor
  d.Long(0).Long(512);               // temporal and spatial quality
  d.Word(image.width).Word(image.height);
  d.Long(72u << 16).Long(72u << 16); // resolution
  d.Long(static_cast<uint32_t>(image.declaredSize >= 0 ? image.declaredSize : static_cast<int64_t>(image.data.size())));
  d.Word(1);                         // frame count
  d.Fill(32);                        // name
  d.Word(image.depth).Word(image.clutId);
  d.bytes.insert(d.bytes.end(), table.begin(), table.end());
  return d.bytes;
}

// Appends the opcode with its whole data to a version 2 picture.
inline void AppendQuickTime(PictBuilder &b, const QuickTimeImage &image) {
  std::vector<uint8_t> desc = Description(image);
  PictBuilder body;
  body.Word(0); // version
  body.Long(static_cast<uint32_t>(image.scaleX)).Long(0).Long(0);
  body.Long(0).Long(static_cast<uint32_t>(image.scaleY)).Long(0);
  body.Long(static_cast<uint32_t>(image.translateX)).Long(static_cast<uint32_t>(image.translateY)).Long(1u << 30);
  body.Long(0).Rect(0, 0, 0, 0);                     // no matte
  body.Word(image.mode).Rect(0, 0, image.height, image.width); // mode, source rectangle
  body.Long(0).Long(0);                              // accuracy, no mask
  body.bytes.insert(body.bytes.end(), desc.begin(), desc.end());
  body.bytes.insert(body.bytes.end(), image.data.begin(), image.data.end());
  b.Op(0x8200);
  b.Long(static_cast<uint32_t>(static_cast<int64_t>(body.bytes.size()) + image.extraLength));
  b.bytes.insert(b.bytes.end(), body.bytes.begin(), body.bytes.end());
}

// A 100 x 80 picture: the image, then (as such files carry it) a stand-in
// for readers without QuickTime: a black rectangle over the same place.
inline std::vector<uint8_t> PictureWithStandIn(const QuickTimeImage &image, int top, int left, int bottom,
                                               int right) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 80, 100);
  AppendQuickTime(b, image);
  b.Op(0x0031).Rect(top, left, bottom, right); // paintRect in the foreground colour
  b.End();
  return b.bytes;
}

// A Cinepak frame of one key strip over the whole image, every 4 x 4 block
// drawn from one entry of the strip's V1 codebook (each of its four
// brightnesses fills a 2 x 2 quarter): entries of 6 bytes (4 Y, U, V) or of
// 4 (Y only).
inline std::vector<uint8_t> CinepakFrame(int width, int height, const std::vector<std::vector<uint8_t>> &entries,
                                         const std::vector<uint8_t> &blocks) {
  size_t entryBytes = entries.empty() ? 6 : entries[0].size();
  PictBuilder chunks;
  chunks.Word(entryBytes == 4 ? 0x2600 : 0x2200).Word(static_cast<int>(4 + entries.size() * entryBytes));
  for (const std::vector<uint8_t> &e : entries) chunks.bytes.insert(chunks.bytes.end(), e.begin(), e.end());
  chunks.Word(0x3200).Word(static_cast<int>(4 + blocks.size()));
  chunks.bytes.insert(chunks.bytes.end(), blocks.begin(), blocks.end());
  PictBuilder frame;
  uint32_t size = static_cast<uint32_t>(10 + 12 + chunks.bytes.size());
  frame.Byte(0).Byte(static_cast<unsigned char>(size >> 16)).Word(static_cast<int>(size & 0xFFFF));
  frame.Word(width).Word(height).Word(1);
  frame.Word(0x1000).Word(static_cast<int>(12 + chunks.bytes.size())).Word(0).Word(0).Word(height).Word(width);
  frame.bytes.insert(frame.bytes.end(), chunks.bytes.begin(), chunks.bytes.end());
  return frame.bytes;
}

} // namespace qtbuild

#endif
