// The host library's QuickTime image decoder: image descriptions read, and
// images made in the test from known pixels (raw, PNG through libpng, JPEG
// through libavcodec's encoder) decoded back to those pixels; bad and cut
// data give an error or an image, never a crash.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "pfhost_quicktime.h"
#include "support/quicktime_builder.h"

namespace {

using qtbuild::QuickTimeImage;

// The object's bytes as the filter announces them: opcode first.
std::vector<uint8_t> ObjectOf(const QuickTimeImage &image) {
  PictBuilder b;
  b.version = 2;
  qtbuild::AppendQuickTime(b, image);
  return b.bytes;
}

// A test image: smooth enough for JPEG, with every channel moving.
uint32_t Gradient(int x, int y) {
  return static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | static_cast<uint32_t>(128 + x * 2 - y);
}
// A test image of hard colours (for the exact codecs).
uint32_t Patches(int x, int y) {
  static const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000};
  return colours[(x / 3 + y / 2 * 5) % 6];
}

constexpr int kWidth = 24, kHeight = 16;

std::vector<uint8_t> Rgb24(uint32_t (*pixel)(int, int)) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = pixel(x, y);
      out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
  return out;
}

// Largest difference of a channel between the decoded image and the source.
int LargestDifference(const pfhost::DecodedBitmap &image, uint32_t (*pixel)(int, int)) {
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t want = pixel(x, y), got = image.Rgb(x, y);
      for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)));
    }
  return worst;
}

std::vector<uint8_t> EncodePng(uint32_t (*pixel)(int, int)) {
  std::vector<uint8_t> rgb = Rgb24(pixel);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// A baseline JPEG of the gradient, 4:4:4, from libavcodec's encoder.
std::vector<uint8_t> EncodeJpeg(uint32_t (*pixel)(int, int)) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return {};
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ444P;
  ctx->time_base = AVRational{1, 25};
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 2;
  std::vector<uint8_t> out;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVFrame *frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->quality = ctx->global_quality;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t c = pixel(x, y);
        double r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
        frame->data[0][y * frame->linesize[0] + x] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
        frame->data[1][y * frame->linesize[1] + x] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
        frame->data[2][y * frame->linesize[2] + x] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
      }
    AVPacket *packet = av_packet_alloc();
    if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
        avcodec_receive_packet(ctx, packet) == 0)
      out.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
  avcodec_free_context(&ctx);
  return out;
}

// A Motion JPEG B field of 64 bytes: its header, the quantization tables at
// `tablesAt`, frame and scan headers that are nothing but their lengths.
std::vector<uint8_t> MotionJpegBHeader(uint32_t tablesAt) {
  std::vector<uint8_t> field(64, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) field[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  std::memcpy(field.data() + 4, "mjpg", 4);
  put(8, 64);
  put(12, 64);
  put(20, tablesAt);
  put(28, 44);
  put(32, 48);
  put(36, 52);
  field[45] = 4; // the frame header's length
  field[49] = 4; // the scan header's length
  return field;
}

QuickTimeImage Image(const char *codec, int depth, std::vector<uint8_t> data) {
  QuickTimeImage image;
  image.codec = codec;
  image.width = kWidth;
  image.height = kHeight;
  image.depth = depth;
  image.data = std::move(data);
  return image;
}

struct ExactCase {
  const char *name;
  QuickTimeImage (*make)();
  uint32_t (*pixel)(int, int);
  int tolerance; // 0: exact
};

class QuickTimeDecode : public ::testing::TestWithParam<ExactCase> {};

TEST_P(QuickTimeDecode, GivesTheSourcePixels) {
  const ExactCase &c = GetParam();
  QuickTimeImage image = c.make();
  ASSERT_FALSE(image.data.empty()) << "the test could not encode its image";
  pfhost::DecodedBitmap out;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error)) << error;
  ASSERT_EQ(out.width, kWidth);
  ASSERT_EQ(out.height, kHeight);
  ASSERT_EQ(out.rgba.size(), static_cast<size_t>(kWidth * kHeight * 4));
  EXPECT_LE(LargestDifference(out, c.pixel), c.tolerance);
  for (size_t i = 3; i < out.rgba.size(); i += 4) ASSERT_EQ(out.rgba[i], 255) << "pixel " << i / 4 << " not opaque";
}

QuickTimeImage Raw24() { return Image("raw ", 24, Rgb24(Patches)); }
// 32 bits: alpha (left at 0, as such files hold it), red, green, blue.
QuickTimeImage Raw32() {
  std::vector<uint8_t> rgb = Rgb24(Patches), argb;
  for (size_t i = 0; i < rgb.size(); i += 3) argb.insert(argb.end(), {0, rgb[i], rgb[i + 1], rgb[i + 2]});
  return Image("raw ", 32, argb);
}
// 16 bits: 1-5-5-5, big-endian; the patches' colours are multiples of 8
// where it matters, so only the expansion of the low bits differs.
QuickTimeImage Raw16() {
  std::vector<uint8_t> rgb = Rgb24(Patches), out;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    uint16_t v = static_cast<uint16_t>((rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | (rgb[i + 2] >> 3));
    out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }
  return Image("raw ", 16, out);
}
// 8 bits with the description's own colour table.
QuickTimeImage Raw8WithTable() {
  static const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000};
  std::vector<uint8_t> indices;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = Patches(x, y);
      indices.push_back(static_cast<uint8_t>(std::find(colours, colours + 6, c) - colours));
    }
  QuickTimeImage image = Image("raw ", 8, indices);
  image.clutId = 0;
  image.colours.assign(colours, colours + 6);
  return image;
}
QuickTimeImage Png() { return Image("png ", 24, EncodePng(Patches)); }
QuickTimeImage Jpeg() { return Image("jpeg", 24, EncodeJpeg(Gradient)); }

INSTANTIATE_TEST_SUITE_P(Codecs, QuickTimeDecode,
                         ::testing::Values(ExactCase{"Raw24", Raw24, Patches, 0},
                                           ExactCase{"Raw32", Raw32, Patches, 0},
                                           ExactCase{"Raw16", Raw16, Patches, 7},
                                           ExactCase{"Raw8WithTable", Raw8WithTable, Patches, 0},
                                           ExactCase{"Png", Png, Patches, 0},
                                           ExactCase{"Jpeg", Jpeg, Gradient, 6}),
                         [](const ::testing::TestParamInfo<ExactCase> &info) { return std::string(info.param.name); });

// An image encoded by libavcodec's own encoder for a QuickTime codec, from
// the encoder's first pixel format (converted from the source's RGB).
std::vector<uint8_t> EncodeWith(AVCodecID id, uint32_t (*pixel)(int, int)) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (!codec || !codec->pix_fmts) return {};
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = codec->pix_fmts[0];
  ctx->time_base = AVRational{1, 25};
  ctx->gop_size = 1;
  std::vector<uint8_t> out;
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  std::vector<uint8_t> rgb = Rgb24(pixel);
  SwsContext *convert = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, ctx->pix_fmt, SWS_POINT,
                                       nullptr, nullptr, nullptr);
  if (convert && avcodec_open2(ctx, codec, nullptr) == 0) {
    frame->format = ctx->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    const uint8_t *src[1] = {rgb.data()};
    int srcStride[1] = {kWidth * 3};
    sws_scale(convert, src, srcStride, 0, kHeight, frame->data, frame->linesize);
    frame->pict_type = AV_PICTURE_TYPE_I;
    if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
        avcodec_receive_packet(ctx, packet) == 0)
      out.assign(packet->data, packet->data + packet->size);
  }
  sws_freeContext(convert);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

struct EncodedCase {
  const char *name;
  const char *codec;
  AVCodecID encoder;
  int depth;
  double meanTolerance; // mean difference per channel; 0: exact
};

class QuickTimeOtherCodecs : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(QuickTimeOtherCodecs, DecodeWhatLibavcodecEncodes) {
  const EncodedCase &c = GetParam();
  std::vector<uint8_t> data = EncodeWith(c.encoder, Gradient);
  if (data.empty()) GTEST_SKIP() << "libavcodec has no " << c.codec << " encoder here";
  pfhost::DecodedBitmap out;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(Image(c.codec, c.depth, data)), &out, &error)) << error;
  ASSERT_EQ(out.width, kWidth);
  ASSERT_EQ(out.height, kHeight);
  double sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int shift : {16, 8, 0})
        sum += std::abs(static_cast<int>((Gradient(x, y) >> shift) & 0xFF) - static_cast<int>((out.Rgb(x, y) >> shift) & 0xFF));
  double mean = sum / (kWidth * kHeight * 3);
  if (c.meanTolerance == 0) EXPECT_EQ(mean, 0);
  else EXPECT_LE(mean, c.meanTolerance);
}

INSTANTIATE_TEST_SUITE_P(Codecs, QuickTimeOtherCodecs,
                         ::testing::Values(EncodedCase{"AnimationRle", "rle ", AV_CODEC_ID_QTRLE, 24, 0},
                                           EncodedCase{"AppleVideo", "rpza", AV_CODEC_ID_RPZA, 16, 3},
                                           EncodedCase{"Cinepak", "cvid", AV_CODEC_ID_CINEPAK, 24, 10}),
                         [](const ::testing::TestParamInfo<EncodedCase> &info) { return std::string(info.param.name); });

// Every codec met in pictures has a decoder through the tag table.
TEST(QuickTimeDescription, NamesADecoderForTheCodecsMetInPictures) {
  const char *codecs[] = {"jpeg", "png ", "tiff", "gif ", "raw ", "WRLE", "rle ", "rpza", "cvid", "smc ", "8BPS", "mjpa",
                          "mjpb"};
  for (const char *codec : codecs) {
    QuickTimeImage image = Image(codec, 24, std::vector<uint8_t>(16, 0));
    pfhost::QuickTimeImageInfo info;
    std::string error;
    ASSERT_TRUE(pfhost::ReadQuickTimeDescription(ObjectOf(image), &info, &error)) << error;
    EXPECT_FALSE(info.decoderName.empty()) << "'" << codec << "'";
  }
}

// 8 bits with no table of its own take the standard colours: the cube from
// white down, the four ramps, black last.
TEST(QuickTimeDecode, IndexedImagesWithoutATableUseTheStandardColours) {
  std::vector<uint8_t> indices(static_cast<size_t>(kWidth * kHeight));
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i);
  QuickTimeImage image = Image("raw ", 8, indices);
  pfhost::DecodedBitmap out;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error)) << error;
  auto at = [&](int i) { return out.Rgb(i % kWidth, i / kWidth); };
  EXPECT_EQ(at(0), 0xFFFFFFu);
  EXPECT_EQ(at(1), 0xFFFFCCu);
  EXPECT_EQ(at(6), 0xFFCCFFu);
  EXPECT_EQ(at(214), 0x000033u);
  EXPECT_EQ(at(215), 0xEE0000u);
  EXPECT_EQ(at(225), 0x00EE00u);
  EXPECT_EQ(at(235), 0x0000EEu);
  EXPECT_EQ(at(254), 0x111111u);
  EXPECT_EQ(at(255), 0x000000u);
}

// Indexed raw images of every depth, with no table of their own: the
// standard table of the depth (white first, black last), or the grey ramp
// from white to black for depths 33..40.
TEST(QuickTimeDecode, IndexedRawImagesOfEveryDepth) {
  struct Case {
    int depth;
    std::vector<uint8_t> firstRow; // 16 pixels
    uint32_t first, second, last;  // the colours of pixels 0, 1 and 15
  };
  std::vector<Case> cases = {
      {1, {0x7F, 0xFE}, 0xFFFFFF, 0x000000, 0xFFFFFF},
      {2, {0x1B, 0, 0, 0x03}, 0xFFFFFF, 0xACACAC, 0x000000},
      {4, {0x01, 0x23, 0, 0, 0, 0, 0, 0x0F}, 0xFFFFFF, 0xFCF305, 0x000000},
      {34, {0x1B, 0, 0, 0x03}, 0xFFFFFF, 0xAAAAAA, 0x000000},
      {36, {0x0F, 0, 0, 0, 0, 0, 0, 0x0F}, 0xFFFFFF, 0x000000, 0x000000},
      {40, {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 0xFFFFFF, 0x7F7F7F, 0x000000},
  };
  for (const Case &c : cases) {
    QuickTimeImage image;
    image.width = 16;
    image.height = 1;
    image.depth = c.depth;
    image.data = c.firstRow;
    pfhost::DecodedBitmap out;
    std::string error;
    ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error)) << "depth " << c.depth << ": " << error;
    ASSERT_EQ(out.width, 16) << "depth " << c.depth;
    EXPECT_EQ(out.Rgb(0, 0), c.first) << "depth " << c.depth;
    EXPECT_EQ(out.Rgb(1, 0), c.second) << "depth " << c.depth;
    EXPECT_EQ(out.Rgb(15, 0), c.last) << "depth " << c.depth;
  }
}

TEST(QuickTimeDescription, IsReadWithoutDecoding) {
  struct Case {
    QuickTimeImage image;
    const char *decoder;
  };
  std::vector<Case> cases = {{Jpeg(), "mjpeg"}, {Png(), "png"}, {Raw24(), "rawvideo"}};
  for (const Case &c : cases) {
    std::vector<uint8_t> object = ObjectOf(c.image);
    // The data is left out: the description alone is enough.
    std::vector<uint8_t> head(object.begin(), object.end() - static_cast<long>(c.image.data.size()));
    pfhost::QuickTimeImageInfo info;
    std::string error;
    ASSERT_TRUE(pfhost::ReadQuickTimeDescription(head, &info, &error)) << error;
    EXPECT_EQ(info.opcode, 0x8200);
    EXPECT_EQ(std::string(info.codec), c.image.codec);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.depth, c.image.depth);
    EXPECT_EQ(info.dataSize, c.image.data.size());
    EXPECT_EQ(info.dataOffset, object.size() - c.image.data.size());
    EXPECT_EQ(info.decoderName, c.decoder);
    EXPECT_NE(info.Summary().find(c.decoder), std::string::npos) << info.Summary();
  }
}

struct FailureCase {
  const char *name;
  QuickTimeImage (*make)();
  const char *message; // a part of the error
};

class QuickTimeDecodeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(QuickTimeDecodeFailure, IsAnErrorThatSaysWhat) {
  const FailureCase &c = GetParam();
  pfhost::DecodedBitmap out;
  std::string error;
  EXPECT_FALSE(pfhost::DecodeQuickTimeImage(ObjectOf(c.make()), &out, &error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  EXPECT_TRUE(out.rgba.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bad, QuickTimeDecodeFailure,
    ::testing::Values(
        FailureCase{"UnknownCodec", [] { return Image("zzzz", 24, Rgb24(Patches)); }, "'zzzz': no decoder"},
        // Known to libavcodec, but no codec of still images.
        FailureCase{"Hevc", [] { return Image("hvc1", 24, std::vector<uint8_t>(64, 1)); }, "'hvc1': no decoder"},
        FailureCase{"ProRes", [] { return Image("apcn", 24, std::vector<uint8_t>(64, 1)); }, "'apcn': no decoder"},
        FailureCase{"Jpeg2000", [] { return Image("mjp2", 24, std::vector<uint8_t>(64, 1)); }, "'mjp2': no decoder"},
        FailureCase{"Dv", [] { return Image("dvc ", 24, std::vector<uint8_t>(64, 1)); }, "'dvc ': no decoder"},
        FailureCase{"Svq3", [] { return Image("SVQ3", 24, std::vector<uint8_t>(64, 1)); }, "'SVQ3': no decoder"},
        FailureCase{"Mpeg4", [] { return Image("mp4v", 24, std::vector<uint8_t>(64, 1)); }, "'mp4v': no decoder"},
        FailureCase{"NoPixels",
                    [] {
                      QuickTimeImage i = Raw24();
                      i.width = 0;
                      return i;
                    },
                    "0 x 16"},
        // 30000 x 30000 pixels claimed by 100 bytes: refused before anything is allocated.
        FailureCase{"HugeForItsData",
                    [] {
                      QuickTimeImage i = Image("raw ", 24, std::vector<uint8_t>(100, 1));
                      i.width = 30000;
                      i.height = 30000;
                      return i;
                    },
                    "too large"},
        FailureCase{"GarbageForJpeg", [] { return Image("jpeg", 24, std::vector<uint8_t>(500, 0x5A)); }, "'jpeg'"},
        // Motion JPEG B headers whose offsets point past the field, among
        // them offsets that wrap round when a segment's length is added.
        FailureCase{"MotionJpegBPastItsField", [] { return Image("mjpb", 24, MotionJpegBHeader(0xFFFFFFFFu)); },
                    "outside its field"},
        FailureCase{"MotionJpegBNearTheEnd", [] { return Image("mjpb", 24, MotionJpegBHeader(0xFFFFFFFEu)); },
                    "outside its field"},
        FailureCase{"MotionJpegBAtTheEnd", [] { return Image("mjpb", 24, MotionJpegBHeader(63)); },
                    "outside its field"},
        FailureCase{"NoData", [] { return Image("png ", 24, {}); }, "no image data"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Every cut of an object and a few corruptions of its data end in an error
// or an image of the described size: never a crash or a read out of bounds
// (the sanitizer suite runs this too).
TEST(QuickTimeDecode, CutAndCorruptedObjectsEndCleanly) {
  for (QuickTimeImage (*make)() : {Jpeg, Png, Raw24}) {
    std::vector<uint8_t> object = ObjectOf(make());
    for (size_t cut = 0; cut < object.size(); cut += 1 + object.size() / 97) {
      std::vector<uint8_t> part(object.begin(), object.begin() + static_cast<long>(cut));
      pfhost::DecodedBitmap out;
      std::string error;
      if (pfhost::DecodeQuickTimeImage(part, &out, &error)) {
        EXPECT_EQ(out.rgba.size(), static_cast<size_t>(out.width) * out.height * 4);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
    // Cut before its data, no object decodes.
    std::vector<uint8_t> head(object.begin(), object.begin() + 160);
    pfhost::DecodedBitmap out;
    std::string error;
    EXPECT_FALSE(pfhost::DecodeQuickTimeImage(head, &out, &error));
    for (size_t at = 170; at < object.size(); at += 37) {
      std::vector<uint8_t> bad = object;
      bad[at] ^= 0xA5;
      pfhost::DecodedBitmap image;
      if (pfhost::DecodeQuickTimeImage(bad, &image, &error)) {
        EXPECT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4);
      }
    }
  }
}

// --- Cinepak ---------------------------------------------------------------------

// The pixels a frame of V1 blocks stands for, worked out from the format:
// each entry's brightness Y with its chroma U, V (signed) gives red Y + 2V,
// green Y - U/2 - V and blue Y + 2U, each held to 0..255; entries of 4 bytes
// are grey; indexed frames take the brightness as the colour's index.
struct CinepakCase {
  const char *name;
  int depth;
  std::vector<std::vector<uint8_t>> entries;
  bool indexed;
};

uint32_t CinepakPixel(const CinepakCase &c, const std::vector<uint8_t> &blocks, int width, int x, int y) {
  const std::vector<uint8_t> &e = c.entries[blocks[static_cast<size_t>(y / 4 * (width / 4) + x / 4)]];
  int luma = e[static_cast<size_t>((y % 4) / 2 * 2 + (x % 4) / 2)];
  if (c.indexed) return pfhost::StandardMacPalette(c.depth)[static_cast<size_t>(luma)];
  int u = e.size() == 6 ? static_cast<int8_t>(e[4]) : 0, v = e.size() == 6 ? static_cast<int8_t>(e[5]) : 0;
  auto clamp = [](int value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
  return clamp(luma + 2 * v) << 16 | clamp(luma - u / 2 - v) << 8 | clamp(luma + 2 * u);
}

const std::vector<uint8_t> kCinepakBlocks = {0, 1, 1, 0}; // a 16 x 4 image

std::vector<CinepakCase> CinepakCases() {
  return {
      // U and V even, so halving them is exact; the second entry's red is held at 255.
      {"Colour24", 24, {{100, 110, 120, 130, 20, 0xF6}, {200, 50, 90, 60, 0xF0, 30}}, false},
      {"GreyEntries24", 24, {{0, 64, 128, 255}, {10, 20, 30, 40}}, false},
      {"Grey40", 40, {{0, 64, 128, 255}, {10, 20, 30, 40}}, false},
      {"Indexed8", 8, {{0, 35, 215, 255}, {1, 6, 100, 254}}, true},
  };
}

QuickTimeImage CinepakImage(const CinepakCase &c) {
  QuickTimeImage image = Image("cvid", c.depth, qtbuild::CinepakFrame(16, 4, c.entries, kCinepakBlocks));
  image.width = 16;
  image.height = 4;
  return image;
}

void ExpectCinepakPixels(const CinepakCase &c, const pfhost::DecodedBitmap &out) {
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t want = CinepakPixel(c, kCinepakBlocks, 16, x, y);
      ASSERT_EQ(out.Rgb(x, y), want) << c.name << " at " << x << "," << y << ": " << std::hex << out.Rgb(x, y)
                                     << " for " << want;
      ASSERT_EQ(out.rgba[static_cast<size_t>(y * 16 + x) * 4 + 3], 255) << c.name;
    }
}

TEST(QuickTimeCinepak, FramesGiveTheirEntriesPixels) {
  for (const CinepakCase &c : CinepakCases()) {
    pfhost::DecodedBitmap out;
    std::string error;
    ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(CinepakImage(c)), &out, &error)) << c.name << ": " << error;
    ExpectCinepakPixels(c, out);
  }
}

// Data past the frame (the opcode's pad byte, a length that rounds up) is
// not the frame's: the same image whatever the data's length.
TEST(QuickTimeCinepak, SpareBytesAfterTheFrameChangeNothing) {
  const CinepakCase c = CinepakCases()[0];
  struct Length {
    const char *name;
    size_t spare;     // bytes after the frame
    int64_t declared; // the description's data size; -1: the frame with its spare bytes
  };
  const Length lengths[] = {{"Exact", 0, -1}, {"ZeroWithAPadByte", 1, 0}, {"FramePlusOne", 1, -1}, {"FramePlusTwo", 2, -1}};
  for (const Length &l : lengths) {
    QuickTimeImage image = CinepakImage(c);
    image.data.resize(image.data.size() + l.spare, 0);
    image.declaredSize = l.declared;
    pfhost::DecodedBitmap out;
    std::string error;
    ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error)) << l.name << ": " << error;
    SCOPED_TRACE(l.name);
    ExpectCinepakPixels(c, out);
  }
}

// --- Apple Video --------------------------------------------------------------------

// Three 4 x 4 blocks: a fill of 0x7FFF, a skipped block, a fill of pure
// blue. Five bits widen to eight by shifting (31 -> 248); the skipped block
// holds nothing, so it is transparent.
TEST(QuickTimeAppleVideo, SkippedBlocksAreTransparent) {
  std::vector<uint8_t> data = {0xE1, 0x00, 0x00, 0x0B, 0xA0, 0x7F, 0xFF, 0x80, 0xA0, 0x00, 0x1F};
  QuickTimeImage image = Image("rpza", 16, data);
  image.width = 12;
  image.height = 4;
  pfhost::DecodedBitmap out;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error)) << error;
  ASSERT_EQ(out.width, 12);
  ASSERT_EQ(out.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) {
      uint8_t alpha = out.rgba[static_cast<size_t>(y * 12 + x) * 4 + 3];
      if (x / 4 == 1) {
        EXPECT_EQ(alpha, 0) << x << "," << y;
        continue;
      }
      EXPECT_EQ(alpha, 255) << x << "," << y;
      EXPECT_EQ(out.Rgb(x, y), x < 4 ? 0xF8F8F8u : 0x0000F8u) << x << "," << y << ": " << std::hex << out.Rgb(x, y);
    }
}

// --- what an image may claim for its data --------------------------------------------

// Apple Video data of `blocks` skipped blocks (32 to a byte).
std::vector<uint8_t> AppleVideoSkips(int blocks) {
  std::vector<uint8_t> data = {0xE1, 0, 0, 0};
  for (; blocks > 0; blocks -= 32) data.push_back(static_cast<uint8_t>(0x80 | ((blocks > 32 ? 32 : blocks) - 1)));
  data[3] = static_cast<uint8_t>(data.size());
  return data;
}

TEST(QuickTimeAllowance, FollowsWhatTheDataCanDraw) {
  struct Case {
    const char *name;
    QuickTimeImage image;
    uint64_t maxPixels;
    bool decodes;
  };
  auto sized = [](QuickTimeImage image, int width, int height, size_t padding = 0) {
    image.width = width;
    image.height = height;
    image.data.resize(image.data.size() + padding, 0);
    return image;
  };
  const uint64_t plenty = pfhost::BitmapLimits{}.maxPixels;
  std::vector<Case> cases = {
      // 128 x 128 in 36 bytes: skips at the densest.
      {"DensestAppleVideo", sized(Image("rpza", 16, AppleVideoSkips(1024)), 128, 128), plenty, true},
      {"AppleVideoClaimingMore", sized(Image("rpza", 16, AppleVideoSkips(1024)), 256, 256), plenty, false},
      // 16 KB of zeros after the chunk its header sizes are no data.
      {"AppleVideoPadding", sized(Image("rpza", 16, AppleVideoSkips(1024)), 256, 256, 16384), plenty, false},
      {"AnimationOfEightBytes", sized(Image("rle ", 24, {0, 0, 0, 8, 0, 0, 0xFF, 0xFF}), 4096, 4096), plenty, false},
      {"CinepakPadding",
       sized(Image("cvid", 24, qtbuild::CinepakFrame(16, 4, CinepakCases()[0].entries, kCinepakBlocks)), 2048, 2048,
             16384),
       plenty, false},
      {"RawShortOfItsRows", sized(Image("raw ", 24, std::vector<uint8_t>(3000, 7)), 100, 100), plenty, false},
      // Never beyond the pixel limit, however much data there is.
      {"UnderThePixelLimit", sized(Image("rpza", 16, AppleVideoSkips(1024)), 128, 128), 10000, false},
  };
  for (const Case &c : cases) {
    pfhost::BitmapLimits limits;
    limits.maxPixels = c.maxPixels;
    pfhost::DecodedBitmap out;
    std::string error;
    bool decoded = pfhost::DecodeQuickTimeImage(ObjectOf(c.image), &out, &error, limits);
    EXPECT_EQ(decoded, c.decodes) << c.name << ": " << error;
    if (c.decodes) {
      EXPECT_EQ(out.width, c.image.width) << c.name;
    } else {
      EXPECT_NE(error.find("too large"), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(out.rgba.empty()) << c.name;
    }
  }
}

// --- codecs of moving pictures ------------------------------------------------------

// A real H.264 stream, which libavcodec would decode, is still refused: a
// picture holds still images.
TEST(QuickTimeCodecs, MovingPictureCodecsAreRefusedByName) {
  std::vector<uint8_t> stream = EncodeWith(AV_CODEC_ID_H264, Gradient);
  if (stream.empty()) stream.assign(64, 0); // no encoder here: the refusal comes before any decoding
  QuickTimeImage image = Image("avc1", 24, stream);
  pfhost::QuickTimeImageInfo info;
  std::string error;
  ASSERT_TRUE(pfhost::ReadQuickTimeDescription(ObjectOf(image), &info, &error)) << error;
  EXPECT_TRUE(info.decoderName.empty()) << info.decoderName;
  EXPECT_NE(info.Summary().find("'avc1' (no decoder)"), std::string::npos) << info.Summary();
  pfhost::DecodedBitmap out;
  EXPECT_FALSE(pfhost::DecodeQuickTimeImage(ObjectOf(image), &out, &error));
  EXPECT_EQ(error, "QuickTime image 'avc1': no decoder for this codec (a picture's QuickTime images are decoded in "
                   "JPEG, PNG, TIFF, GIF, BMP, raw, Animation, Apple Video, Graphics, Cinepak and Planar RGB only)");
  EXPECT_TRUE(out.rgba.empty());
}

} // namespace
