// QuickTime images inside pictures: the opcode's header, the image
// description, and decoding the compressed data with libavcodec. The codec
// type is mapped to a decoder through libavformat's table of QuickTime video
// tags, so every codec that table and the installed libavcodec know is
// decoded; the frame is turned into RGBA with libswscale.
#include "pfhost_quicktime.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#if PF_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#endif

namespace pfhost {

namespace {

// Where the fixed parts of the opcode lie, from the opcode's first byte.
constexpr uint32_t kOffLength = 2;
constexpr uint32_t kOffMatrix = 8;
constexpr uint32_t kOffMatteSize = 44;
constexpr uint32_t kOffMode = 56;
constexpr uint32_t kOffSrcRect = 58;
constexpr uint32_t kOffMaskSize = 70;
constexpr uint32_t kCompressedFixedEnd = 74;
// An image description's fixed part, and its fields.
constexpr uint32_t kDescriptionFixed = 86;
constexpr uint32_t kDescOffCodec = 4;
constexpr uint32_t kDescOffWidth = 32;
constexpr uint32_t kDescOffHeight = 34;
constexpr uint32_t kDescOffDataSize = 44;
constexpr uint32_t kDescOffDepth = 82;
constexpr uint32_t kDescOffClutId = 84;
// The largest description read (a colour table of 256 entries and a few
// extensions fit many times over).
constexpr uint32_t kMaxDescription = 1 << 20;

#if PF_HAVE_LIBAV
// An image may not claim more pixels than 4096 per byte of its data beyond
// a floor of 16 million, so that a few bytes cannot ask for a gigabyte.
constexpr uint64_t kPixelFloor = uint64_t{1} << 24;
constexpr uint64_t kPixelsPerByte = 4096;
#endif

uint16_t Word(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Long(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Bytes of the object on demand: from memory or from a host file.
using ByteSource = std::function<bool(uint32_t offset, uint32_t count, std::vector<uint8_t> *out)>;

ByteSource MemorySource(const std::vector<uint8_t> &object) {
  return [&object](uint32_t offset, uint32_t count, std::vector<uint8_t> *out) {
    if (offset > object.size() || object.size() - offset < count) return false;
    out->assign(object.begin() + offset, object.begin() + offset + count);
    return true;
  };
}

ByteSource FileSource(HostFile *picture, uint32_t start, uint32_t length) {
  return [picture, start, length](uint32_t offset, uint32_t count, std::vector<uint8_t> *out) {
    if (offset > length || length - offset < count) return false;
    RangeFile range(picture, start, length);
    HostFile *file = range.file();
    if (file->seek(file, PF_SEEK_SET, static_cast<int32_t>(offset)) != 0) return false;
    out->resize(count);
    uint32_t done = 0;
    while (done < count) {
      uint32_t got = 0;
      if (file->read(file, out->data() + done, count - done, &got) != 0 && got == 0) break;
      if (got == 0) break;
      done += got;
    }
    out->resize(done);
    return done == count;
  };
}

std::string CodecText(const char codec[5]) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(codec[i]);
    if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
    else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return "'" + s + "'";
}

#if PF_HAVE_LIBAV
uint32_t CodecTag(const char codec[5]) {
  auto b = [codec](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(codec[i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24; // libavcodec's tags read the characters little-endian
}

AVCodecID CodecIdFor(const char codec[5]) {
  const AVCodecTag *const tables[] = {avformat_get_mov_video_tags(), nullptr};
  return av_codec_get_id(tables, CodecTag(codec));
}
#endif

// The colour table after a description's fixed part: seed, flags, size, then
// size + 1 entries of value, red, green, blue (16 bits each).
std::vector<uint32_t> ReadColorTable(const std::vector<uint8_t> &desc) {
  std::vector<uint32_t> palette;
  if (desc.size() < kDescriptionFixed + 8) return palette;
  const uint8_t *ct = desc.data() + kDescriptionFixed;
  uint16_t flags = Word(ct + 4);
  uint32_t entries = static_cast<uint32_t>(Word(ct + 6)) + 1;
  if (entries > 256) entries = 256;
  palette.assign(256, 0);
  uint32_t used = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    size_t at = kDescriptionFixed + 8 + static_cast<size_t>(i) * 8;
    if (at + 8 > desc.size()) break;
    const uint8_t *e = desc.data() + at;
    uint32_t index = (flags & 0x8000) ? i : (Word(e) & 0xFF);
    palette[index] = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[4]) << 8 | e[6];
    if (index + 1 > used) used = index + 1;
  }
  palette.resize(used);
  return palette;
}

bool ParseObject(const ByteSource &bytes, QuickTimeImageInfo *info, std::string *error) {
  *info = QuickTimeImageInfo{};
  std::vector<uint8_t> head;
  if (!bytes(0, kOffMatteSize + 12, &head)) {
    *error = "QuickTime image: the opcode's header is cut short";
    return false;
  }
  info->opcode = Word(head.data());
  if (info->opcode != 0x8200 && info->opcode != 0x8201) {
    *error = "not a QuickTime image opcode (0x" + std::to_string(info->opcode) + ")";
    return false;
  }
  info->dataLength = Long(head.data() + kOffLength);
  for (int i = 0; i < 9; ++i) info->matrix[i] = static_cast<int32_t>(Long(head.data() + kOffMatrix + 4 * i));
  info->matteSize = Long(head.data() + kOffMatteSize);
  if (info->opcode == 0x8201) {
    *error = "uncompressed QuickTime images (opcode 0x8201) are not decoded";
    return false;
  }
  if (!bytes(0, kCompressedFixedEnd, &head)) {
    *error = "QuickTime image: the opcode's header is cut short";
    return false;
  }
  info->mode = Word(head.data() + kOffMode);
  const uint8_t *r = head.data() + kOffSrcRect;
  info->srcRect[0] = static_cast<int16_t>(Word(r + 2));
  info->srcRect[1] = static_cast<int16_t>(Word(r));
  info->srcRect[2] = static_cast<int16_t>(Word(r + 6));
  info->srcRect[3] = static_cast<int16_t>(Word(r + 4));
  info->maskSize = Long(head.data() + kOffMaskSize);

  // The matte (its own image description, then its data) and the mask
  // region come before the image's description.
  uint64_t at = kCompressedFixedEnd;
  if (info->matteSize > 0) {
    std::vector<uint8_t> matteHead;
    if (!bytes(static_cast<uint32_t>(at), 4, &matteHead)) {
      *error = "QuickTime image: the matte is cut short";
      return false;
    }
    at += static_cast<uint64_t>(Long(matteHead.data())) + info->matteSize;
  }
  at += info->maskSize;
  std::vector<uint8_t> desc;
  if (at > 0xFFFFFFFFu || !bytes(static_cast<uint32_t>(at), kDescriptionFixed, &desc)) {
    *error = "QuickTime image: no room for the image description";
    return false;
  }
  uint32_t descSize = Long(desc.data());
  if (descSize < kDescriptionFixed || descSize > kMaxDescription) {
    *error = "QuickTime image: an image description of " + std::to_string(descSize) + " bytes";
    return false;
  }
  if (descSize > kDescriptionFixed && !bytes(static_cast<uint32_t>(at), descSize, &desc)) {
    *error = "QuickTime image: the image description is cut short";
    return false;
  }
  info->descriptionOffset = static_cast<uint32_t>(at);
  info->descriptionSize = descSize;
  std::memcpy(info->codec, desc.data() + kDescOffCodec, 4);
  info->width = static_cast<int16_t>(Word(desc.data() + kDescOffWidth));
  info->height = static_cast<int16_t>(Word(desc.data() + kDescOffHeight));
  info->dataSize = Long(desc.data() + kDescOffDataSize);
  info->depth = static_cast<int16_t>(Word(desc.data() + kDescOffDepth));
  info->clutId = static_cast<int16_t>(Word(desc.data() + kDescOffClutId));
  uint64_t dataAt = at + descSize;
  info->dataOffset = dataAt > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dataAt);

  int bits = info->depth > 32 ? info->depth - 32 : info->depth;
  if (bits >= 1 && bits <= 8) {
    if (info->clutId == 0 && info->depth <= 8) info->palette = ReadColorTable(desc);
    if (info->palette.empty()) info->palette = StandardMacPalette(info->depth);
  }
#if PF_HAVE_LIBAV
  AVCodecID id = CodecIdFor(info->codec);
  const AVCodec *codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (codec) info->decoderName = codec->name;
#endif
  return true;
}

#if PF_HAVE_LIBAV

std::once_flag gQuietOnce;

struct CodecContextDeleter {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScaleDeleter {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool AlphaMode(uint16_t mode) { return mode >= 0x100 && mode <= 0x103; }

// A JPEG frame (8-bit planar full-range YCbCr, chroma sited between the
// luma samples) as RGBA. Subsampled chroma is interpolated with weights 3:1
// from the nearer and the farther sample in each direction, as JPEG
// decoders do by custom; false for any other pixel format.
bool JpegFrameToRgba(const AVFrame *frame, DecodedBitmap *out) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!desc || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || desc->comp[0].depth != 8 ||
      desc->log2_chroma_w > 1 || desc->log2_chroma_h > 1)
    return false;
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                   frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P ||
                   frame->format == AV_PIX_FMT_YUVJ440P;
  if (!fullRange) return false;
  int w = frame->width, h = frame->height;
  int sx = desc->log2_chroma_w, sy = desc->log2_chroma_h;
  int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
  // One chroma sample at luma position (x, y), times 16.
  auto chroma = [&](int plane, int x, int y) {
    const uint8_t *base = frame->data[plane];
    int stride = frame->linesize[plane];
    auto column = [&](int cx) {
      if (!sy) return 4 * base[static_cast<ptrdiff_t>(y) * stride + cx];
      int near = y >> 1, far = (y & 1) ? near + 1 : near - 1;
      far = far < 0 ? 0 : far >= ch ? ch - 1 : far;
      return 3 * base[static_cast<ptrdiff_t>(near) * stride + cx] + base[static_cast<ptrdiff_t>(far) * stride + cx];
    };
    if (!sx) return 4 * column(x);
    int near = x >> 1, far = (x & 1) ? near + 1 : near - 1;
    far = far < 0 ? 0 : far >= cw ? cw - 1 : far;
    return 3 * column(near) + column(far);
  };
  auto clamp = [](double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); };
  out->width = w;
  out->height = h;
  out->rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  for (int y = 0; y < h; ++y) {
    const uint8_t *luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    uint8_t *row = out->rgba.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      double cb = (chroma(1, x, y) + 8) / 16 - 128.0, cr = (chroma(2, x, y) + 8) / 16 - 128.0;
      double yy = luma[x];
      row[x * 4] = clamp(yy + 1.402 * cr);
      row[x * 4 + 1] = clamp(yy - 0.344136 * cb - 0.714136 * cr);
      row[x * 4 + 2] = clamp(yy + 1.772 * cb);
    }
  }
  return true;
}

// The frame as RGBA through libswscale.
bool FrameToRgba(const AVFrame *frame, bool keepAlpha, bool centredChroma, DecodedBitmap *out, std::string *error) {
  AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  // Subsampled chroma is interpolated from where the decoder says it lies
  // (JPEG puts it between the luma samples).
  std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_alloc_context());
  int chromaX = -513, chromaY = -513; // the library's "unset"
  AVChromaLocation location = frame->chroma_location;
  if (location == AVCHROMA_LOC_UNSPECIFIED && centredChroma) location = AVCHROMA_LOC_CENTER;
  if (location != AVCHROMA_LOC_UNSPECIFIED) avcodec_enum_to_chroma_pos(&chromaX, &chromaY, location);
  bool ready = scale && av_opt_set_int(scale.get(), "srcw", frame->width, 0) >= 0 &&
               av_opt_set_int(scale.get(), "srch", frame->height, 0) >= 0 &&
               av_opt_set_int(scale.get(), "src_format", format, 0) >= 0 &&
               av_opt_set_int(scale.get(), "dstw", frame->width, 0) >= 0 &&
               av_opt_set_int(scale.get(), "dsth", frame->height, 0) >= 0 &&
               av_opt_set_int(scale.get(), "dst_format", AV_PIX_FMT_RGBA, 0) >= 0 &&
               av_opt_set_int(scale.get(), "sws_flags",
                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, 0) >= 0 &&
               av_opt_set_int(scale.get(), "src_h_chr_pos", chromaX, 0) >= 0 &&
               av_opt_set_int(scale.get(), "src_v_chr_pos", chromaY, 0) >= 0 &&
               sws_init_context(scale.get(), nullptr, nullptr) >= 0;
  if (!ready) {
    const char *name = av_get_pix_fmt_name(format);
    *error = std::string("no conversion from the pixel format ") + (name ? name : "?") + " to RGBA";
    return false;
  }
  out->width = frame->width;
  out->height = frame->height;
  out->rgba.assign(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 4, 0);
  uint8_t *dst[4] = {out->rgba.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {frame->width * 4, 0, 0, 0};
  sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  if (!keepAlpha)
    for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 255;
  return true;
}

bool DecodeWith(const ByteSource &bytes, uint32_t objectLength, DecodedBitmap *out, std::string *error,
                const BitmapLimits &limits) {
  *out = DecodedBitmap{};
  std::call_once(gQuietOnce, [] { av_log_set_level(AV_LOG_QUIET); });
  QuickTimeImageInfo info;
  if (!ParseObject(bytes, &info, error)) return false;
  std::string what = "QuickTime image " + CodecText(info.codec);
  if (info.decoderName.empty()) {
    *error = what + ": no decoder for this codec";
    return false;
  }
  if (info.width <= 0 || info.height <= 0) {
    *error = what + ": an image of " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels";
    return false;
  }
  // The data: as long as the description says, or what the object holds.
  uint32_t available = info.dataOffset < objectLength ? objectLength - info.dataOffset : 0;
  uint32_t size = info.dataSize != 0 && info.dataSize < available ? info.dataSize : available;
  if (size == 0) {
    *error = what + ": no image data";
    return false;
  }
  uint64_t pixels = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height);
  uint64_t limit = static_cast<uint64_t>(size) * kPixelsPerByte;
  if (limit < kPixelFloor) limit = kPixelFloor;
  if (limit > limits.maxPixels) limit = limits.maxPixels;
  if (pixels > limit) {
    *error = what + ": an image of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
             " pixels is too large for its " + std::to_string(size) + " bytes of data";
    return false;
  }

  const AVCodec *codec = avcodec_find_decoder(CodecIdFor(info.codec));
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!ctx || !packet || !frame) {
    *error = what + ": out of memory";
    return false;
  }
  ctx->width = info.width;
  ctx->height = info.height;
  ctx->codec_tag = CodecTag(info.codec);
  // Depths 33..40 are greys of 1..8 bits: indexed data with a grey table.
  ctx->bits_per_coded_sample = info.depth > 32 && info.depth <= 40 ? info.depth - 32 : info.depth;
  ctx->thread_count = 1;
  ctx->max_pixels = static_cast<int64_t>(limit);
  int status = avcodec_open2(ctx.get(), codec, nullptr);
  if (status < 0) {
    *error = what + ": the " + info.decoderName + " decoder would not start (" + AvError(status) + ")";
    return false;
  }

  if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
    *error = what + ": out of memory";
    return false;
  }
  std::vector<uint8_t> data;
  if (!bytes(info.dataOffset, size, &data)) {
    *error = what + ": the image data could not be read";
    return false;
  }
  std::memcpy(packet->data, data.data(), size);
  data.clear();
  data.shrink_to_fit();
  packet->flags |= AV_PKT_FLAG_KEY;
  if (!info.palette.empty()) {
    uint8_t *side = av_packet_new_side_data(packet.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side) {
      uint32_t argb[AVPALETTE_COUNT] = {};
      for (size_t i = 0; i < info.palette.size() && i < AVPALETTE_COUNT; ++i) argb[i] = 0xFF000000u | info.palette[i];
      std::memcpy(side, argb, AVPALETTE_SIZE);
    }
  }

  status = avcodec_send_packet(ctx.get(), packet.get());
  if (status < 0) {
    *error = what + ": the " + info.decoderName + " decoder refused the data (" + AvError(status) + ")";
    return false;
  }
  status = avcodec_receive_frame(ctx.get(), frame.get());
  if (status == AVERROR(EAGAIN)) {
    avcodec_send_packet(ctx.get(), nullptr);
    status = avcodec_receive_frame(ctx.get(), frame.get());
  }
  if (status < 0) {
    *error = what + ": the " + info.decoderName + " decoder gave no image (" + AvError(status) + ")";
    return false;
  }
  if (frame->width <= 0 || frame->height <= 0 ||
      static_cast<uint64_t>(frame->width) * static_cast<uint64_t>(frame->height) > limit) {
    *error = what + ": the decoded image of " + std::to_string(frame->width) + " x " + std::to_string(frame->height) +
             " pixels is out of bounds";
    return false;
  }
  // JPEG puts subsampled chroma between the luma samples.
  bool jpeg = codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MJPEGB;
  if (jpeg && JpegFrameToRgba(frame.get(), out)) {
    out->end = RunEnd::EndBreak;
    return true;
  }
  if (!FrameToRgba(frame.get(), AlphaMode(info.mode), jpeg, out, error)) {
    *error = what + ": " + *error;
    return false;
  }
  out->end = RunEnd::EndBreak;
  return true;
}
#else
// A build without libav reads the descriptions but decodes no image.
bool DecodeWith(const ByteSource &bytes, uint32_t, DecodedBitmap *out, std::string *error, const BitmapLimits &) {
  *out = DecodedBitmap{};
  QuickTimeImageInfo info;
  if (!ParseObject(bytes, &info, error)) return false;
  *error = "QuickTime image " + CodecText(info.codec) + ": this build decodes no QuickTime images";
  return false;
}
#endif

} // namespace

std::string QuickTimeImageInfo::Summary() const {
  std::string s = CodecText(codec);
  s += decoderName.empty() ? " (no decoder)" : " (" + decoderName + ")";
  s += " " + std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(depth) + " bits";
  return s;
}

bool ReadQuickTimeDescription(const std::vector<uint8_t> &object, QuickTimeImageInfo *info, std::string *error) {
  return ParseObject(MemorySource(object), info, error);
}

bool ReadQuickTimeDescription(HostFile *picture, uint32_t start, uint32_t length, QuickTimeImageInfo *info,
                              std::string *error) {
  return ParseObject(FileSource(picture, start, length), info, error);
}

bool DecodeQuickTimeImage(const std::vector<uint8_t> &object, DecodedBitmap *out, std::string *error,
                          const BitmapLimits &limits) {
  uint32_t length = object.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(object.size());
  return DecodeWith(MemorySource(object), length, out, error, limits);
}

bool DecodeQuickTimeImage(HostFile *picture, uint32_t start, uint32_t length, DecodedBitmap *out,
                          std::string *error, const BitmapLimits &limits) {
  return DecodeWith(FileSource(picture, start, length), length, out, error, limits);
}

std::vector<uint32_t> StandardMacPalette(int depth) {
  std::vector<uint32_t> palette;
  if (depth > 32 && depth <= 40) {
    // Greys from white to black.
    uint32_t n = 1u << (depth - 32);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v = 255 - i * 255 / (n - 1);
      palette.push_back(v << 16 | v << 8 | v);
    }
    return palette;
  }
  switch (depth) {
  case 1: return {0xFFFFFF, 0x000000};
  case 2: return {0xFFFFFF, 0xACACAC, 0x555555, 0x000000};
  case 4:
    return {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5, 0x0000D4, 0x02ABEA,
            0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  case 8: {
    // The colour cube from white to black in steps of 0x33, without black;
    // then ramps of red, green, blue and grey without the cube's steps;
    // then black.
    for (uint32_t i = 0; i < 215; ++i) {
      uint32_t r = (5 - i / 36) * 0x33, g = (5 - (i / 6) % 6) * 0x33, b = (5 - i % 6) * 0x33;
      palette.push_back(r << 16 | g << 8 | b);
    }
    const uint32_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    for (uint32_t v : ramp) palette.push_back(v << 16);
    for (uint32_t v : ramp) palette.push_back(v << 8);
    for (uint32_t v : ramp) palette.push_back(v);
    for (uint32_t v : ramp) palette.push_back(v << 16 | v << 8 | v);
    palette.push_back(0x000000);
    return palette;
  }
  default: return palette;
  }
}

} // namespace pfhost
