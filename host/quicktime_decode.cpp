// QuickTime images inside pictures: the opcode's header, the image
// description, the codecs a picture may hold and the pixels their data may
// claim. The legacy codecs are decoded here (quicktime_codecs.h); the
// still-image codecs behind the C call of quicktime/pfquicktime.h, in a
// module loaded on first use.
#include "pfhost_quicktime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "os/os.h"
#include "quicktime/pfquicktime.h"
#include "quicktime_codecs.h"

#ifndef PF_QUICKTIME_MODULE
#define PF_QUICKTIME_MODULE "libpfquicktime.so"
#endif

// A program may link the decoding half in (the fuzz targets do, for its
// coverage); then the module is not loaded.
extern "C" int PfQuickTimeDecode1(const PfQuickTimeRequest *request, PfQuickTimeResult *result)
    __attribute__((weak));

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

// An image of a codec whose yield per byte is not bounded may not claim more
// pixels than 4096 per byte of its data beyond a floor of 16 million, so that
// a few bytes cannot ask for a gigabyte.
constexpr uint64_t kPixelFloor = uint64_t{1} << 24;
constexpr uint64_t kPixelsPerByte = 4096;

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
    // The count is what the image's description declares: the buffer grows
    // as the bytes arrive, a piece at a time, so its memory follows what the
    // file holds.
    constexpr uint32_t kPiece = uint32_t{1} << 20;
    out->clear();
    uint32_t done = 0;
    while (done < count) {
      uint32_t want = std::min(count - done, kPiece);
      out->resize(done + want);
      uint32_t got = 0;
      if (file->read(file, out->data() + done, want, &got) != 0 && got == 0) break;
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

uint32_t CodecTag(const char codec[5]) {
  auto b = [codec](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(codec[i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24; // the characters read little-endian
}

// How many pixels a codec's data can draw per byte, where that is bounded:
// an image claiming more than that for its data is refused before decoding.
enum class Yield {
  Unbounded, // the general allowance
  Raw,       // 8 / bits per pixel
  Animation, // a skip of 254 units costs 2 bytes; a unit is 16 pixels at 1 and 2 bits, 8 at 4, 4 at 8, else 1
  AppleVideo,// a skip or a fill of 32 blocks of 16 pixels in 1 byte (a fill: 3)
  Graphics,  // a pair of blocks repeated 256 times in 2 bytes
  Cinepak,   // 32 skipped blocks of 16 pixels in a 4-byte flag word
  PlanarRgb, // a PackBits run of 128 bytes in 2 bytes
};

struct CodecEntry {
  char type[5];
  const char *decoder; // the decoder's short name
  Yield yield;
};

// The still-image codecs QuickTime's image compressors wrote into pictures.
constexpr CodecEntry kCodecs[] = {
    {"jpeg", "mjpeg", Yield::Unbounded},     {"mjpa", "mjpeg", Yield::Unbounded},
    {"mjpb", "mjpegb", Yield::Unbounded},    {"png ", "png", Yield::Unbounded},
    {"tiff", "tiff", Yield::Unbounded},      {"gif ", "gif", Yield::Unbounded},
    {"WRLE", "msrle", Yield::Unbounded},     {"raw ", "rawvideo", Yield::Raw},
    {"rle ", "qtrle", Yield::Animation},     {"rpza", "rpza", Yield::AppleVideo},
    {"smc ", "smc", Yield::Graphics},        {"cvid", "cinepak", Yield::Cinepak},
    {"8BPS", "8bps", Yield::PlanarRgb},
};

const CodecEntry *FindCodec(const char codec[5]) {
  for (const CodecEntry &entry : kCodecs)
    if (std::memcmp(entry.type, codec, 4) == 0) return &entry;
  return nullptr;
}

// The most pixels `bytes` of the codec's data can draw; 0 when unbounded.
uint64_t PixelsDrawable(Yield yield, int depth, uint64_t bytes) {
  int bits = depth > 32 ? depth - 32 : depth;
  switch (yield) {
  case Yield::Unbounded: return 0;
  case Yield::Raw: {
    bool known = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return bytes * 8 / static_cast<uint64_t>(known ? bits : 1);
  }
  case Yield::Animation: {
    uint64_t unit = bits == 1 || bits == 2 ? 16 : bits == 4 ? 8 : bits == 8 ? 4 : 1;
    return bytes * 127 * unit;
  }
  case Yield::AppleVideo: return bytes * 512;
  case Yield::Graphics: return bytes * 4096;
  case Yield::Cinepak: return bytes * 128;
  case Yield::PlanarRgb: return bytes * 64;
  }
  return 0;
}

uint32_t Bytes24(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }

// The bytes of `size` the codec reads: where its data states its own size,
// what lies past that is padding.
uint32_t UsableBytes(Yield yield, const std::vector<uint8_t> &head, uint32_t size) {
  if (head.size() < 4) return size;
  uint32_t own = size;
  switch (yield) {
  case Yield::Animation: own = Long(head.data()); break;           // the chunk's size
  case Yield::AppleVideo:
  case Yield::Graphics: own = Bytes24(head.data() + 1); break;       // after a flags byte
  case Yield::Cinepak: {
    // The frame's size; one too small to hold the frame's header is left
    // for the decoder to refuse.
    uint32_t frame = Bytes24(head.data() + 1);
    own = frame >= 10 ? frame : size;
    break;
  }
  default: break;
  }
  return own < size ? own : size;
}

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
  if (const CodecEntry *entry = FindCodec(info->codec)) info->decoderName = entry->decoder;
  return true;
}

bool AlphaMode(uint16_t mode) { return mode >= 0x100 && mode <= 0x103; }

// The decoding half: linked in, or loaded once from the module and kept for
// the process's life (its libraries are not made to be unloaded).
struct DecoderModule {
  PfQuickTimeDecodeFn decode = nullptr;
  std::string error;
};

const DecoderModule &Decoder() {
  static const DecoderModule module = [] {
    DecoderModule m;
#if !PF_QUICKTIME_DECODING
    // A build without the module (WebAssembly, Windows) decodes only the
    // legacy codecs; for the still images it reads the descriptions but
    // decodes no image.
    m.error = "this build decodes no QuickTime images";
    return m;
#else
    if (PfQuickTimeDecode1) {
      m.decode = PfQuickTimeDecode1;
      return m;
    }
    std::string path = DefaultQuickTimeModulePath();
    if (path.empty()) {
      m.error = "the QuickTime decoder is not installed";
      return m;
    }
    std::string why;
    void *library = os::OpenLibrary(path, &why);
    if (!library) {
      m.error = "the QuickTime decoder " + path + " cannot be loaded (" + (why.empty() ? "no reason given" : why) + ")";
      return m;
    }
    m.decode = reinterpret_cast<PfQuickTimeDecodeFn>(os::FindRoutine(library, PF_QUICKTIME_DECODE_SYMBOL));
    if (!m.decode) {
      m.error = "the QuickTime decoder " + path + " has no " PF_QUICKTIME_DECODE_SYMBOL;
      os::CloseLibrary(library);
    }
    return m;
#endif
  }();
  return module;
}

uint8_t *AllocateRgba(void *context, int32_t width, int32_t height) {
  auto *out = static_cast<DecodedBitmap *>(context);
  if (width <= 0 || height <= 0) return nullptr;
  out->width = width;
  out->height = height;
  out->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return out->rgba.data();
}

// The legacy codecs are decoded here, straight into the frame.
bool DecodeLegacyImage(const ByteSource &bytes, const QuickTimeImageInfo &info, LegacyCodec codec, uint32_t size,
                       DecodedBitmap *out, std::string *error) {
  std::string what = "QuickTime image " + CodecText(info.codec);
  std::vector<uint8_t> data;
  if (!bytes(info.dataOffset, size, &data)) {
    *error = what + ": the image data could not be read";
    return false;
  }
  LegacyFrame frame;
  frame.width = info.width;
  frame.height = info.height;
  frame.depth = info.depth;
  frame.palette = info.palette.empty() ? nullptr : info.palette.data();
  frame.paletteSize = static_cast<uint32_t>(info.palette.size());
  // Outside the alpha modes the image is opaque, but for the blocks Apple
  // Video skips.
  frame.keepAlpha = AlphaMode(info.mode);
  size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  out->rgba.resize(pixels * 4);
  frame.rgba = out->rgba.data();
  // The vector starts zeroed: only another background is filled in.
  if (LegacyBackground(codec, frame) != 0) FillLegacyBackground(codec, frame);
  char reason[256];
  if (!DecodeLegacy(codec, data.data(), data.size(), frame, reason, sizeof reason)) {
    *out = DecodedBitmap{};
    *error = what + ": " + reason;
    return false;
  }
  out->width = info.width;
  out->height = info.height;
  out->end = RunEnd::EndBreak;
  return true;
}

bool DecodeWith(const ByteSource &bytes, uint32_t objectLength, DecodedBitmap *out, std::string *error,
                const BitmapLimits &limits) {
  *out = DecodedBitmap{};
  QuickTimeImageInfo info;
  if (!ParseObject(bytes, &info, error)) return false;
  std::string what = "QuickTime image " + CodecText(info.codec);
  const CodecEntry *codec = FindCodec(info.codec);
  if (!codec) {
    *error = what + ": no decoder for this codec (a picture's QuickTime images are decoded in JPEG, PNG, TIFF, "
                    "GIF, BMP, raw, Animation, Apple Video, Graphics, Cinepak and Planar RGB only)";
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
  std::vector<uint8_t> head;
  if (!bytes(info.dataOffset, size < 16 ? size : 16, &head)) {
    *error = what + ": the image data could not be read";
    return false;
  }
  size = UsableBytes(codec->yield, head, size);
  uint64_t pixels = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height);
  uint64_t limit = PixelsDrawable(codec->yield, info.depth, size);
  if (codec->yield == Yield::Unbounded) {
    limit = static_cast<uint64_t>(size) * kPixelsPerByte;
    if (limit < kPixelFloor) limit = kPixelFloor;
  }
  if (limit > limits.maxPixels) limit = limits.maxPixels;
  if (pixels > limit) {
    if (limits.tooLarge) *limits.tooLarge = true;
    *error = what + ": an image of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
             " pixels is too large for its " + std::to_string(size) + " bytes of data";
    return false;
  }
  if (limits.reserve && !limits.reserve(uint64_t{size} + pixels * 8, error)) return false;
  LegacyCodec legacy;
  if (FindLegacyCodec(info.codec, &legacy)) return DecodeLegacyImage(bytes, info, legacy, size, out, error);
  const DecoderModule &decoder = Decoder();
  if (!decoder.decode) {
    *error = what + ": " + decoder.error;
    return false;
  }
  std::vector<uint8_t> data;
  if (!bytes(info.dataOffset, size, &data)) {
    *error = what + ": the image data could not be read";
    return false;
  }

  PfQuickTimeRequest request{};
  request.decoder = codec->decoder;
  request.codecTag = CodecTag(info.codec);
  request.width = info.width;
  request.height = info.height;
  // Depths 33..40 are greys of 1..8 bits: indexed data with a grey table.
  // Grey Cinepak is the exception: its entries are brightness, decoded as
  // colour with no chroma.
  bool cinepak = codec->yield == Yield::Cinepak;
  bool grey = info.depth > 32 && info.depth <= 40;
  request.bitsPerCodedSample = grey ? (cinepak ? 24 : info.depth - 32) : info.depth;
  if (!(cinepak && grey)) {
    request.palette = info.palette.empty() ? nullptr : info.palette.data();
    request.paletteSize = static_cast<uint32_t>(info.palette.size());
  }
  request.data = data.data();
  request.dataSize = size;
  request.maxPixels = limit;
  request.keepAlpha = AlphaMode(info.mode);
  // Apple Video's skipped blocks hold nothing in a picture's single frame.
  request.undrawnTransparent = codec->yield == Yield::AppleVideo;
  PfQuickTimeResult result{};
  result.allocate = AllocateRgba;
  result.context = out;
  if (decoder.decode(&request, &result) != 0) {
    *out = DecodedBitmap{};
    *error = what + ": " + result.error;
    return false;
  }
  out->end = RunEnd::EndBreak;
  return true;
}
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

std::string DefaultQuickTimeModulePath() { return FindOwnLibrary("PICTFILTER_QUICKTIME_MODULE", PF_QUICKTIME_MODULE); }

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
