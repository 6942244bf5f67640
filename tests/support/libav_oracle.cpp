// The test's independent decoder of QuickTime images: libavcodec, its
// frames turned into RGBA (JPEG's chroma with the customary 3:1
// interpolation, every other frame through libswscale), given the same
// request the host library once made of it. Tests compare the host's own
// decoders with it pixel for pixel.
#include "support/libav_oracle.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The library's log level is global to the process, so Decode sets it once through this flag, even
// when several threads decode.
std::once_flag gQuietOnce;

// The libav free functions for contexts, packets and frames take the pointer's address and null
// it. Here that nulls only the parameter's copy, while the owning unique_ptr discards its own
// pointer.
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
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Where the pixels go: the host's buffer, asked for once the size is known.
struct Output {
  // Borrowed from the caller of Decode, as is the buffer behind `rgba`; nothing in this struct
  // frees either.
  PfQuickTimeResult *result;
  int32_t width = 0, height = 0;
  uint8_t *rgba = nullptr;
  // The callback must provide w * h * 4 bytes, with no padding between rows; a null pointer from
  // it counts as running out of memory.
  bool Allocate(int32_t w, int32_t h) {
    width = w;
    height = h;
    rgba = result->allocate(result->context, w, h);
    return rgba != nullptr;
  }
};

// A JPEG frame (8-bit planar full-range YCbCr, chroma sited between the
// luma samples) as RGBA. Subsampled chroma is interpolated with weights 3:1
// from the nearer and the farther sample in each direction, as JPEG
// decoders do by custom; false for any other pixel format.
bool IsJpegFrame(const AVFrame *frame) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // A chroma shift above 1 is refused because JpegFrameToRgba blends just two samples in each
  // direction, which fits full or half resolution only.
  if (!desc || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || desc->comp[0].depth != 8 ||
      desc->log2_chroma_w > 1 || desc->log2_chroma_h > 1)
    return false;
  // The YUVJ formats mean full range by themselves, so they pass even when the decoder left
  // color_range unset.
  return frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
         frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P ||
         frame->format == AV_PIX_FMT_YUVJ440P;
}

// Expects a frame that IsJpegFrame accepted and a buffer of width * height * 4 bytes. The chroma
// is upsampled at each pixel in integers, and only the colour conversion uses floating point.
void JpegFrameToRgba(const AVFrame *frame, uint8_t *rgba) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  int w = frame->width, h = frame->height;
  int sx = desc->log2_chroma_w, sy = desc->log2_chroma_h;
  // Rounded up, so that an odd last column or row has its chroma: a width of 5 at half resolution
  // gives 3 samples.
  int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
  // One chroma sample at luma position (x, y), times 16.
  auto chroma = [&](int plane, int x, int y) {
    const uint8_t *base = frame->data[plane];
    int stride = frame->linesize[plane];
    // The vertical blend at chroma column cx, times 4 whether or not the rows are subsampled, so
    // that the horizontal step can always bring the total to 16.
    auto column = [&](int cx) {
      if (!sy) return 4 * base[static_cast<ptrdiff_t>(y) * stride + cx];
      // Chroma row n lies between luma rows 2n and 2n + 1, so the farther sample is below for odd
      // y and above for even y: y = 5 takes rows 2 and 3, y = 4 takes rows 2 and 1.
      int near = y >> 1, far = (y & 1) ? near + 1 : near - 1;
      // At the borders the farther row would fall outside the plane. Clamping makes it equal to
      // the nearer one, which then gets the full weight of 4.
      far = far < 0 ? 0 : far >= ch ? ch - 1 : far;
      return 3 * base[static_cast<ptrdiff_t>(near) * stride + cx] + base[static_cast<ptrdiff_t>(far) * stride + cx];
    };
    if (!sx) return 4 * column(x);
    int near = x >> 1, far = (x & 1) ? near + 1 : near - 1;
    far = far < 0 ? 0 : far >= cw ? cw - 1 : far;
    return 3 * column(near) + column(far);
  };
  // Rounds to nearest by adding one half before the cast truncates; values outside 0 to 255 are
  // pinned first, since casting them would not saturate.
  auto clamp = [](double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); };
  for (int y = 0; y < h; ++y) {
    const uint8_t *luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    uint8_t *row = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    for (int x = 0; x < w; ++x) {
      // Adding 8 rounds the sum of sixteenths to a whole sample before the 128 offset is removed.
      // With full vertical resolution, a near sample of 100 and a far one of 104 give 3 * 400 +
      // 416 = 1616, hence 101 and a difference of -27.
      double cb = (chroma(1, x, y) + 8) / 16 - 128.0, cr = (chroma(2, x, y) + 8) / 16 - 128.0;
      double yy = luma[x];
      row[x * 4] = clamp(yy + 1.402 * cr);
      row[x * 4 + 1] = clamp(yy - 0.344136 * cb - 0.714136 * cr);
      row[x * 4 + 2] = clamp(yy + 1.772 * cb);
      row[x * 4 + 3] = 255;
    }
  }
}

// The frame as RGBA through libswscale (which widens 5-bit channels to 8
// by shifting, as 16-bit pixel maps are widened).
bool FrameToRgba(const AVFrame *frame, bool keepAlpha, bool centredChroma, uint8_t *rgba, std::string *error) {
  AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  // Subsampled chroma is interpolated from where the decoder says it lies
  // (JPEG puts it between the luma samples).
  std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_alloc_context());
  int chromaX = -513, chromaY = -513; // the library's "unset"
  AVChromaLocation location = frame->chroma_location;
  // The decoder's own location wins; the centred position is assumed only when it names none and
  // the caller asks for it.
  if (location == AVCHROMA_LOC_UNSPECIFIED && centredChroma) location = AVCHROMA_LOC_CENTER;
  if (location != AVCHROMA_LOC_UNSPECIFIED) avcodec_enum_to_chroma_pos(&chromaX, &chromaY, location);
  // The options have to be in place before sws_init_context, which builds the scaler from them.
  // The chain stops at the first failure, and a failed allocation fails its first term. Source and
  // destination sizes are equal, so only the format and the chroma resolution change.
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
  size_t bytes = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 4;
  std::memset(rgba, 0, bytes);
  uint8_t *dst[4] = {rgba, nullptr, nullptr, nullptr};
  int dstStride[4] = {frame->width * 4, 0, 0, 0};
  sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  // Overwrites whatever alpha the conversion produced. ClearUndrawn must therefore run after this
  // function, or its transparent pixels would become opaque again.
  if (!keepAlpha)
    for (size_t i = 3; i < bytes; i += 4) rgba[i] = 255;
  return true;
}

// Frame buffers filled with one byte before the decoder draws: decoding
// twice, over 0x00 and over 0xFF, tells the pixels the data drew (the same
// both times) from those it skipped.
int FilledBuffer(AVCodecContext *ctx, AVFrame *frame, int flags) {
  int status = avcodec_default_get_buffer2(ctx, frame, flags);
  if (status < 0) return status;
  // DecodeOnce points `opaque` at the fill byte before it opens the codec, and the byte has to
  // outlive the context.
  const uint8_t fill = *static_cast<const uint8_t *>(ctx->opaque);
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; ++plane) {
    int rows = plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, 1);
    // Whole lines are filled, padding included. A linesize of zero or less is skipped, because it
    // cannot serve as a byte count.
    if (frame->linesize[plane] > 0) std::memset(frame->data[plane], fill, static_cast<size_t>(frame->linesize[plane]) * rows);
  }
  return 0;
}

// One decoding of the data into `frame`; false with the reason.
bool DecodeOnce(const PfQuickTimeRequest &r, const AVCodec *codec, const uint8_t *fill, AVFrame *frame,
                std::string *error) {
  // Each call has its own context, so the second decoding of the same data starts from a freshly
  // filled buffer and not from the image the first one drew. The frame holds its own reference to
  // its buffers and stays valid after the context is freed.
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!ctx || !packet) {
    *error = "out of memory";
    return false;
  }
  // These values come from the image description and are set before the codec opens, since raw
  // formats carry no header from which a decoder could learn them.
  ctx->width = r.width;
  ctx->height = r.height;
  ctx->codec_tag = r.codecTag;
  ctx->bits_per_coded_sample = r.bitsPerCodedSample;
  ctx->thread_count = 1;
  // Lets libavcodec refuse oversized images itself, before it allocates for them; the size of the
  // finished frame is checked again below.
  ctx->max_pixels = static_cast<int64_t>(r.maxPixels);
  if (fill) {
    ctx->opaque = const_cast<uint8_t *>(fill);
    ctx->get_buffer2 = FilledBuffer;
  }
  std::string name = r.decoder;
  int status = avcodec_open2(ctx.get(), codec, nullptr);
  if (status < 0) {
    *error = "the " + name + " decoder would not start (" + AvError(status) + ")";
    return false;
  }
  // The data is copied into a packet of its own because libavcodec requires zeroed padding after
  // the payload, which av_new_packet provides and the caller's buffer need not have.
  if (av_new_packet(packet.get(), static_cast<int>(r.dataSize)) < 0) {
    *error = "out of memory";
    return false;
  }
  std::memcpy(packet->data, r.data, r.dataSize);
  packet->flags |= AV_PKT_FLAG_KEY;
  if (r.palette && r.paletteSize > 0) {
    // The side data belongs to the packet and is freed with it. The decoder expects a full table
    // of 256 entries.
    uint8_t *side = av_packet_new_side_data(packet.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side) {
      uint32_t argb[AVPALETTE_COUNT] = {};
      // Sets the alpha bits, so that 0x00102030 becomes 0xFF102030. Entries past paletteSize stay
      // 0, and surplus ones are ignored.
      for (uint32_t i = 0; i < r.paletteSize && i < AVPALETTE_COUNT; ++i) argb[i] = 0xFF000000u | r.palette[i];
      std::memcpy(side, argb, AVPALETTE_SIZE);
    }
  }
  status = avcodec_send_packet(ctx.get(), packet.get());
  if (status < 0) {
    *error = "the " + name + " decoder refused the data (" + AvError(status) + ")";
    return false;
  }
  status = avcodec_receive_frame(ctx.get(), frame);
  // EAGAIN means that the decoder holds the image back until it sees more input. The null packet
  // signals the end of the stream and makes it release the image; the context takes no further
  // packets after that, which is fine for one image per context.
  if (status == AVERROR(EAGAIN)) {
    avcodec_send_packet(ctx.get(), nullptr);
    status = avcodec_receive_frame(ctx.get(), frame);
  }
  if (status < 0) {
    *error = "the " + name + " decoder gave no image (" + AvError(status) + ")";
    return false;
  }
  // The decoder may settle on another size than the one requested, and the output buffer is sized
  // from this frame. The product is formed in 64 bits so that it cannot overflow.
  if (frame->width <= 0 || frame->height <= 0 ||
      static_cast<uint64_t>(frame->width) * static_cast<uint64_t>(frame->height) > r.maxPixels) {
    *error = "the decoded image of " + std::to_string(frame->width) + " x " + std::to_string(frame->height) +
             " pixels is out of bounds";
    return false;
  }
  return true;
}

// Clears the alpha of every pixel that differs between the two frames.
void ClearUndrawn(const AVFrame *a, const AVFrame *b, uint8_t *rgba) {
  // Pixels are compared in the decoder's own packed format, before any conversion. Planar frames,
  // or two frames of different size or format, leave the alpha as it is.
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a->format));
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) || a->width != b->width || a->height != b->height ||
      a->format != b->format)
    return;
  // Whole bytes per pixel, padding bits included: a 15-bit RGB format stored in 16 bits gives 2.
  // Formats below 8 bits give 0 and are left alone.
  int bytes = av_get_padded_bits_per_pixel(desc) / 8;
  if (bytes <= 0) return;
  for (int y = 0; y < a->height; ++y) {
    // A pixel the data drew is equal in both frames even if its colour is all zeros or all ones; a
    // skipped one holds 0x00 bytes in one frame and 0xFF bytes in the other. Rows are addressed
    // through linesize, which may include padding.
    const uint8_t *pa = a->data[0] + static_cast<ptrdiff_t>(y) * a->linesize[0];
    const uint8_t *pb = b->data[0] + static_cast<ptrdiff_t>(y) * b->linesize[0];
    uint8_t *out = rgba + static_cast<size_t>(y) * static_cast<size_t>(a->width) * 4;
    for (int x = 0; x < a->width; ++x)
      if (std::memcmp(pa + x * bytes, pb + x * bytes, static_cast<size_t>(bytes)) != 0) out[4 * x + 3] = 0;
  }
}

// The text is cut to fit the fixed array and is always terminated.
void SetError(PfQuickTimeResult *result, const std::string &text) {
  std::snprintf(result->error, sizeof result->error, "%s", text.c_str());
}

} // namespace

namespace libavoracle {

// Returns 0 with the pixels in the caller's buffer, or -1 with the reason in result->error. The
// buffer is requested only after decoding succeeded, so a failed conversion can still leave one
// allocated.
int Decode(const PfQuickTimeRequest *request, PfQuickTimeResult *result) {
  std::call_once(gQuietOnce, [] { av_log_set_level(AV_LOG_QUIET); });
  const PfQuickTimeRequest &r = *request;
  result->error[0] = 0;
  const AVCodec *codec = avcodec_find_decoder_by_name(r.decoder);
  if (!codec) {
    SetError(result, std::string("the installed libavcodec has no ") + r.decoder + " decoder");
    return -1;
  }
  std::string error;
  // The codec contexts keep pointers to these bytes, but each context is gone when its DecodeOnce
  // returns.
  const uint8_t zero = 0x00, ones = 0xFF;
  FramePtr frame(av_frame_alloc()), other;
  if (!frame) {
    SetError(result, "out of memory");
    return -1;
  }
  if (!DecodeOnce(r, codec, r.undrawnTransparent ? &zero : nullptr, frame.get(), &error)) {
    SetError(result, error);
    return -1;
  }
  if (r.undrawnTransparent) {
    other.reset(av_frame_alloc());
    if (!other || !DecodeOnce(r, codec, &ones, other.get(), &error)) {
      // An empty text means that the frame allocation failed, as DecodeOnce gives a reason
      // whenever it returns false.
      SetError(result, error.empty() ? "out of memory" : error);
      return -1;
    }
  }
  Output out{result};
  if (!out.Allocate(frame->width, frame->height)) {
    SetError(result, "out of memory");
    return -1;
  }
  // Also passed on as centredChroma, for JPEG frames whose pixel format IsJpegFrame turns down.
  bool jpeg = codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MJPEGB;
  if (jpeg && IsJpegFrame(frame.get())) {
    JpegFrameToRgba(frame.get(), out.rgba);
  } else if (!FrameToRgba(frame.get(), r.keepAlpha != 0, jpeg, out.rgba, &error)) {
    SetError(result, error);
    return -1;
  }
  if (other) ClearUndrawn(frame.get(), other.get(), out.rgba);
  return 0;
}

namespace {

// libavcodec's decoder for each codec type.
const char *DecoderFor(const char codec[5]) {
  // Codes are compared as exactly four bytes, so the shorter ones need their trailing blank.
  static const char *const kNames[][2] = {
      {"jpeg", "mjpeg"}, {"mjpa", "mjpeg"},     {"mjpb", "mjpegb"}, {"png ", "png"},   {"tiff", "tiff"},
      {"gif ", "gif"},   {"WRLE", "msrle"},     {"raw ", "rawvideo"}, {"rle ", "qtrle"}, {"rpza", "rpza"},
      {"smc ", "smc"},   {"cvid", "cinepak"},   {"8BPS", "8bps"}};
  for (const auto &n : kNames)
    if (std::memcmp(n[0], codec, 4) == 0) return n[1];
  return nullptr;
}

// Big-endian: the bytes 00 01 2C give 300.
uint32_t Bytes24(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }

// The allocate callback for DecodeObject, whose context is the bitmap to fill. The bitmap's vector
// owns the memory, so the returned pointer holds only until that vector is changed.
uint8_t *Allocate(void *context, int32_t width, int32_t height) {
  auto *out = static_cast<pfhost::DecodedBitmap *>(context);
  out->width = width;
  out->height = height;
  out->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return out->rgba.data();
}

} // namespace

// Decodes a whole QuickTime object by turning its description into a request for Decode. On
// failure it returns false with a reason and leaves the bitmap empty.
bool DecodeObject(const std::vector<uint8_t> &object, pfhost::DecodedBitmap *out, std::string *error) {
  *out = pfhost::DecodedBitmap{};
  pfhost::QuickTimeImageInfo info;
  if (!pfhost::ReadQuickTimeDescription(object, &info, error)) return false;
  const char *decoder = DecoderFor(info.codec);
  if (!decoder) {
    *error = "no libavcodec decoder for the codec";
    return false;
  }
  // An offset at or past the end leaves nothing. A declared size of 0, or one beyond the object,
  // means all the rest: 1000 bytes with offset 100 give 900 for a declared 0 or 2000, and 300 for
  // a declared 300.
  uint32_t available = info.dataOffset < object.size() ? static_cast<uint32_t>(object.size()) - info.dataOffset : 0;
  uint32_t size = info.dataSize != 0 && info.dataSize < available ? info.dataSize : available;
  const uint8_t *data = object.data() + info.dataOffset;
  bool cinepak = std::memcmp(info.codec, "cvid", 4) == 0;
  // Cinepak is given exactly its frame: libavcodec takes other lengths for
  // another container's layout.
  if (cinepak && size >= 4) {
    // The frame's length follows its first byte. It can only shorten the data; a value under 10 or
    // not below the size at hand is ignored.
    uint32_t frame = Bytes24(data + 1);
    if (frame >= 10 && frame < size) size = frame;
  }
  // QuickTime marks grey images by adding 32 to the depth, so 40 means 8-bit grey.
  bool grey = info.depth > 32 && info.depth <= 40;
  PfQuickTimeRequest request{};
  request.decoder = decoder;
  // Goes through unsigned char so that a code byte above 0x7F is not sign-extended into the other
  // bytes of the tag.
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(info.codec[i])); };
  // The first character goes into the lowest byte, as in libavcodec's tags: "jpeg" becomes
  // 0x6765706A.
  request.codecTag = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  request.width = info.width;
  request.height = info.height;
  // Grey Cinepak is requested as 24 bits and without a palette, so that the decoder delivers RGB
  // and not palette indices.
  request.bitsPerCodedSample = grey ? (cinepak ? 24 : info.depth - 32) : info.depth;
  if (!(cinepak && grey) && !info.palette.empty()) {
    // The request only borrows the palette and the data, so `info` and `object` must stay
    // unchanged until Decode returns.
    request.palette = info.palette.data();
    request.paletteSize = static_cast<uint32_t>(info.palette.size());
  }
  request.data = data;
  request.dataSize = size;
  // 268435456 pixels, which is 1 GiB as RGBA.
  request.maxPixels = uint64_t{1} << 28;
  request.keepAlpha = info.mode >= 0x100 && info.mode <= 0x103;
  // RPZA data can skip blocks, and those pixels should come out transparent; this costs a second
  // decoding.
  request.undrawnTransparent = std::memcmp(info.codec, "rpza", 4) == 0;
  PfQuickTimeResult result{};
  result.allocate = Allocate;
  result.context = out;
  // The bitmap is reset on failure because Allocate may already have given it a size and zeroed
  // pixels.
  if (Decode(&request, &result) != 0) {
    *out = pfhost::DecodedBitmap{};
    *error = result.error;
    return false;
  }
  return true;
}

} // namespace libavoracle
