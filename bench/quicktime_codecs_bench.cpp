// The legacy QuickTime codecs decoded by the host library's own decoders and
// by libavcodec, the same frames for both: ours into the RGBA frame a
// picture gets (its background set first), libavcodec into its own frame
// (a decoder opened for each image, as decoding a picture's image needs),
// with and without the conversion of that frame to RGBA by libswscale that
// the host library used to make. Items are pixels: compare items per second
// per codec.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "pfhost_quicktime.h"
#include "quicktime_codecs.h"
#include "support/libav_oracle.h"
#include "support/quicktime_builder.h"
#include "support/quicktime_streams.h"

namespace {

// Times three ways of decoding the same still frames, one benchmark per frame name and way. The
// names are registered during static initialisation; the frames are made later, when the first
// benchmark to run asks Frames() for its entry, before that benchmark's timed loop. Each function
// skips with an error when its frame's data is empty. Every pass counts 640 x 480 = 307200 items
// whatever the depth, so the rates can be set side by side.
constexpr int kWidth = 640, kHeight = 480;

// An empty palette marks a frame of direct colours, and empty data marks a frame that could not be
// made. The pointers refer to string literals, so copying a Frame is harmless to them.
struct Frame {
  const char *codec; // the four characters
  pfhost::LegacyCodec legacy;
  const char *decoder; // libavcodec's
  int depth;
  std::vector<uint8_t> data;
  std::vector<uint32_t> palette;
};

// One frame a codec, made once: from libavcodec's encoders where it has one.
const std::map<std::string, Frame> &Frames() {
  // Built on the first call and kept until the program ends, so references and palette pointers
  // taken from it stay good through every loop. The keys are benchmark names, not codec codes:
  // rle24 and rle16 share the code "rle " and differ in depth.
  static const std::map<std::string, Frame> frames = [] {
    using namespace qtstreams;
    std::map<std::string, Frame> f;
    std::vector<uint32_t> grey = pfhost::StandardMacPalette(8), patches = PatchPalette();
    f["cvid"] = {"cvid", pfhost::LegacyCodec::Cinepak, "cinepak", 24,
                 Encode(AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, kWidth, kHeight, Smooth), {}};
    f["rpza"] = {"rpza", pfhost::LegacyCodec::AppleVideo, "rpza", 16,
                 Encode(AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555, kWidth, kHeight, Smooth), {}};
    f["smc"] = {"smc ", pfhost::LegacyCodec::Graphics, "smc", 8,
                Encode(AV_CODEC_ID_SMC, AV_PIX_FMT_PAL8, kWidth, kHeight, Patches), patches};
    f["rle24"] = {"rle ", pfhost::LegacyCodec::Animation, "qtrle", 24,
                  Encode(AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, kWidth, kHeight, Patches), {}};
    f["rle16"] = {"rle ", pfhost::LegacyCodec::Animation, "qtrle", 16,
                  Encode(AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB555BE, kWidth, kHeight, Smooth), {}};
    f["raw24"] = {"raw ", pfhost::LegacyCodec::Raw, "rawvideo", 24,
                  Encode(AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, kWidth, kHeight, Smooth), {}};
    f["raw32"] = {"raw ", pfhost::LegacyCodec::Raw, "rawvideo", 32,
                  Encode(AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, kWidth, kHeight, Smooth), {}};
    f["8bps"] = {"8BPS", pfhost::LegacyCodec::PlanarRgb, "8bps", 24, PlanarRgb(kWidth, kHeight, 3, Patches), {}};
    f["wrle8"] = {"WRLE", pfhost::LegacyCodec::WindowsRle, "msrle", 8, BmpRle8(kWidth, kHeight), patches};
    f["wrle24"] = {"WRLE", pfhost::LegacyCodec::WindowsRle, "msrle", 24, BmpRows(kWidth, kHeight, 24, Smooth), {}};
    (void)grey;
    return f;
  }();
  return frames;
}

void Ours(benchmark::State &state, const std::string &name) {
  const Frame &f = Frames().at(name);
  if (f.data.empty()) {
    state.SkipWithError("no frame made");
    return;
  }
  pfhost::LegacyFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.depth = f.depth;
  // Null tells the decoder that there is no palette; otherwise the pointer leads into the static
  // map and outlives the loop.
  frame.palette = f.palette.empty() ? nullptr : f.palette.data();
  frame.paletteSize = static_cast<uint32_t>(f.palette.size());
  char error[128];
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  for (auto _ : state) {
    // Allocated and zeroed inside the loop on purpose: 1228800 bytes a pass, a cost that belongs
    // to producing a fresh RGBA frame. The pointer in frame must be set again each time because
    // the vector is new.
    std::vector<uint8_t> rgba(pixels * 4);
    frame.rgba = rgba.data();
    // As the host library does: the zeroed vector, another background filled in.
    if (pfhost::LegacyBackground(f.legacy, frame) != 0) pfhost::FillLegacyBackground(f.legacy, frame);
    if (!pfhost::DecodeLegacy(f.legacy, f.data.data(), f.data.size(), frame, error, sizeof error)) {
      state.SkipWithError(error);
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}

// libavcodec's decoder alone, into its own frame.
void Libavcodec(benchmark::State &state, const std::string &name) {
  const Frame &f = Frames().at(name);
  const AVCodec *codec = avcodec_find_decoder_by_name(f.decoder);
  if (f.data.empty() || !codec) {
    state.SkipWithError("no frame or no decoder");
    return;
  }
  // The packet is filled once and sent in every pass; sending leaves it with the caller.
  // av_new_packet also adds the padding that libavcodec's decoders may read beyond the data.
  AVPacket *packet = av_packet_alloc();
  av_new_packet(packet, static_cast<int>(f.data.size()));
  std::memcpy(packet->data, f.data.data(), f.data.size());
  packet->flags |= AV_PKT_FLAG_KEY;
  if (!f.palette.empty()) {
    uint8_t *side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    // The side data holds 256 native-endian ARGB words. A colour of 0x336699 goes in as
    // 0xFF336699, and places beyond the end of a shorter palette become opaque black, so no entry
    // is left unset.
    for (size_t i = 0; i < 256; ++i) {
      uint32_t argb = 0xFF000000u | (i < f.palette.size() ? f.palette[i] : 0);
      std::memcpy(side + 4 * i, &argb, 4);
    }
  }
  AVFrame *frame = av_frame_alloc();
  // The step through unsigned char stops a negative char from spreading sign bits over the rest of
  // the tag.
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(f.codec[i])); };
  for (auto _ : state) {
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    // The first character goes in the lowest byte, as libavcodec's tags are laid out: "rle " gives
    // 0x20656C72.
    ctx->codec_tag = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    // The decoder takes its pixel layout from this depth; the tag alone can't tell the 16-bit "rle
    // " frame from the 24-bit one.
    ctx->bits_per_coded_sample = f.depth;
    // With one thread there are no workers to start for each new context and no frame-threading
    // delay, so the single packet can yield its frame at once.
    ctx->thread_count = 1;
    // The steps run in this order and stop at the first failure. The context is freed before
    // leaving the loop, while the shared frame and packet are freed below on either path.
    if (avcodec_open2(ctx, codec, nullptr) < 0 || avcodec_send_packet(ctx, packet) < 0 ||
        avcodec_receive_frame(ctx, frame) < 0) {
      avcodec_free_context(&ctx);
      state.SkipWithError("libavcodec did not decode the frame");
      break;
    }
    benchmark::DoNotOptimize(frame->data[0]);
    // Lets go of the pixel buffers but keeps the AVFrame itself for the next pass.
    av_frame_unref(frame);
    avcodec_free_context(&ctx);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// libavcodec with the conversion to RGBA, as the host library once decoded.
void LibavcodecToRgba(benchmark::State &state, const std::string &name) {
  const Frame &f = Frames().at(name);
  if (f.data.empty()) {
    state.SkipWithError("no frame made");
    return;
  }
  qtbuild::QuickTimeImage image;
  image.codec = f.codec;
  image.width = kWidth;
  image.height = kHeight;
  image.depth = f.depth;
  // A colour table ID of 0 in an image description means that the table travels with it, so the ID
  // and the colours are set together, and only for indexed frames.
  if (!f.palette.empty()) {
    image.clutId = 0;
    image.colours = f.palette;
  }
  image.data = f.data;
  PictBuilder b;
  b.version = 2;
  // The frame is wrapped as a picture's QuickTime object once, outside the timing; each pass then
  // starts from those object bytes rather than from the bare codec data.
  qtbuild::AppendQuickTime(b, image);
  for (auto _ : state) {
    pfhost::DecodedBitmap out;
    std::string error;
    if (!libavoracle::DecodeObject(b.bytes, &out, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.rgba.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// Each name must be a key in Frames(), since the lookup uses at(), which throws for an unknown
// one.
const char *const kNames[] = {"cvid", "rpza", "smc", "rle24", "rle16", "raw24", "raw32", "8bps", "wrle8", "wrle24"};

// The value is of no interest: initialising it runs the registrations before main starts.
const bool kRegistered = [] {
  for (const char *name : kNames) {
    std::string n = name;
    // The name is captured by value because the benchmark runs long after this loop and its string
    // have gone.
    benchmark::RegisterBenchmark(("QuickTime/" + n + "/ours").c_str(), [n](benchmark::State &s) { Ours(s, n); });
    benchmark::RegisterBenchmark(("QuickTime/" + n + "/libavcodec").c_str(),
                                 [n](benchmark::State &s) { Libavcodec(s, n); });
    benchmark::RegisterBenchmark(("QuickTime/" + n + "/libavcodec+rgba").c_str(),
                                 [n](benchmark::State &s) { LibavcodecToRgba(s, n); });
  }
  return true;
}();

} // namespace
