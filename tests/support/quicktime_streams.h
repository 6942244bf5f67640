// Streams of the legacy QuickTime codecs for the tests and benchmarks:
// source pictures, frames from libavcodec's encoders, and the streams
// written here for what those encoders never write.
#ifndef PICTFILTER_TESTS_SUPPORT_QUICKTIME_STREAMS_H
#define PICTFILTER_TESTS_SUPPORT_QUICKTIME_STREAMS_H

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace qtstreams {

// Source pictures: a smooth one (every channel moving) and one of hard
// patches with a few repeats, as drawings are.
inline uint32_t Smooth(int x, int y) {
  return static_cast<uint32_t>((x * 7) & 0xFF) << 16 | static_cast<uint32_t>((y * 11) & 0xFF) << 8 |
         static_cast<uint32_t>((128 + x * 3 - y * 2) & 0xFF);
}
inline uint32_t Patches(int x, int y) {
  static const uint32_t colours[7] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF};
  return colours[(x / 5 + y / 3 * 3 + (x * y) % 2) % 7];
}

// An 8-bit palette of the patches' colours and a grey ramp after them.
inline std::vector<uint32_t> PatchPalette() {
  std::vector<uint32_t> p = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF};
  for (uint32_t i = 7; i < 256; ++i) p.push_back(i << 16 | i << 8 | i);
  return p;
}

// One frame through libavcodec's encoder in the given pixel format (from
// RGB24 by libswscale; PAL8 by the patch palette); empty without it.
inline std::vector<uint8_t> Encode(AVCodecID id, AVPixelFormat format, int width, int height, uint32_t (*pixel)(int, int)) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (!codec) return {};
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = format;
  ctx->time_base = AVRational{1, 25};
  ctx->gop_size = 1;
  std::vector<uint8_t> out;
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    if (format == AV_PIX_FMT_PAL8) {
      std::vector<uint32_t> palette = PatchPalette();
      for (int i = 0; i < 256; ++i) reinterpret_cast<uint32_t *>(frame->data[1])[i] = 0xFF000000u | palette[static_cast<size_t>(i)];
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint32_t c = pixel(x, y);
          size_t i = 0;
          while (i < 7 && palette[i] != c) ++i;
          frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(i < 7 ? i : 7 + (c & 0xFF) % 249);
        }
    } else {
      std::vector<uint8_t> rgb;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint32_t c = pixel(x, y);
          rgb.insert(rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
      SwsContext *convert =
          sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, format, SWS_POINT, nullptr, nullptr, nullptr);
      const uint8_t *src[1] = {rgb.data()};
      int srcStride[1] = {width * 3};
      sws_scale(convert, src, srcStride, 0, height, frame->data, frame->linesize);
      sws_freeContext(convert);
      if (format == AV_PIX_FMT_ARGB)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + 4 * x] = static_cast<uint8_t>(x * 16 + y);
    }
    frame->pict_type = AV_PICTURE_TYPE_I;
    if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
        avcodec_receive_packet(ctx, packet) == 0)
      out.assign(packet->data, packet->data + packet->size);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

struct Bytes {
  std::vector<uint8_t> b;
  Bytes &U8(unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes &U16(unsigned v) { return U8(v >> 8).U8(v); }
  Bytes &U24(unsigned v) { return U8(v >> 16).U16(v & 0xFFFF); }
  Bytes &U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  Bytes &Put(const std::vector<uint8_t> &v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

// PackBits of one row: runs of three or more repeats, literals between.
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t> &row) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < row.size() && n < 128) {
      size_t r = 1;
      while (i + r < row.size() && r < 3 && row[i + r] == row[i]) ++r;
      if (r >= 3) break;
      ++i;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(start), row.begin() + static_cast<long>(start + n));
  }
  return out;
}

inline std::vector<uint8_t> PlanarRgb(int width, int height, int planes, uint32_t (*pixel)(int, int)) {
  std::vector<std::vector<uint8_t>> rows;
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < width; ++x) {
        uint32_t c = pixel(x, y);
        uint8_t v = planes == 1 ? static_cast<uint8_t>((x / 3 + y) % 7)
                    : p == 3    ? static_cast<uint8_t>(x * 9 + y)
                                : static_cast<uint8_t>(c >> (16 - 8 * p));
        row.push_back(v);
      }
      rows.push_back(PackBits(row));
    }
  Bytes out;
  for (const auto &r : rows) out.U16(static_cast<unsigned>(r.size()));
  for (const auto &r : rows) out.Put(r);
  return out.b;
}

// A BMP image: rows from the bottom, uncompressed and padded to 4 bytes, or
// run-length coded at 8 bits (runs, literals, a move, end of line and of
// bitmap) or at 4 bits.
inline std::vector<uint8_t> BmpRows(int width, int height, int bits, uint32_t (*pixel)(int, int)) {
  size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
  std::vector<uint8_t> out(stride * static_cast<size_t>(height), 0);
  for (int row = 0; row < height; ++row) {
    int y = height - 1 - row;
    uint8_t *p = out.data() + stride * static_cast<size_t>(row);
    for (int x = 0; x < width; ++x) {
      uint32_t c = pixel(x, y);
      if (bits == 24) {
        p[3 * x] = static_cast<uint8_t>(c);
        p[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        p[3 * x + 2] = static_cast<uint8_t>(c >> 16);
      } else if (bits == 8) {
        p[x] = static_cast<uint8_t>((x / 3 + y) % 7);
      }
    }
  }
  return out;
}

inline std::vector<uint8_t> BmpRle8(int width, int height) {
  Bytes out;
  for (int row = 0; row < height; ++row) {
    if (row == 3) {
      out.U8(0).U8(2).U8(5).U8(1); // a move: 5 right, one row up
      out.U8(width - 5).U8(4).U8(0).U8(0);
      row += 1;
      continue;
    }
    out.U8(3).U8(row % 7);                         // a run of 3
    out.U8(0).U8(5);                               // a literal of 5, padded
    for (int i = 0; i < 5; ++i) out.U8((i + row) % 7);
    out.U8(0);
    out.U8(width - 8).U8(6);                       // the rest of the row
    out.U8(0).U8(0);
  }
  out.U8(0).U8(1);
  return out.b;
}

} // namespace qtstreams

#endif
