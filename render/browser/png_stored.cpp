// The PNG writer's interface (png_writer.h) in the browser module, which has
// neither libspng nor zlib: the same files, their pixel data in stored
// (uncompressed) deflate blocks. The SVG writer's images are encoded by it;
// they are larger than the native writer's, and as exact.
#include <cstring>
#include <string>
#include <vector>

#include "png_writer.h"

// The writer's state, behind the pointer the header keeps for libspng's.
struct spng_ctx {
  // Filter bytes and pixel bytes wait here until WriteOut sends them as one IDAT chunk and empties
  // it.
  std::vector<uint8_t> block; // the stored block being filled
  // Adler-32 of the uncompressed stream, filter bytes included: the low half starts at 1, the high
  // half at 0.
  uint32_t adler = 1;
  bool wroteHeader = false;
  bool last = false; // the block is the stream's last
};

namespace pfpng {

namespace {

// Takes and returns the running value without the final inversion, which Chunk applies.
uint32_t Crc(const uint8_t *data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static uint32_t table[256];
  // Entry 0 is zero even in a built table, so entry 1 tells whether it has been filled.
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void Be32(std::vector<uint8_t> *out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

bool Chunk(Sink *out, const char *type, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> bytes;
  Be32(&bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the 4 bytes skipped.
  Be32(&bytes, Crc(bytes.data() + 4, bytes.size() - 4) ^ 0xFFFFFFFFu);
  return out->Write(bytes.data(), bytes.size());
}

int Channels(Kind kind) {
  switch (kind) {
  case Kind::Rgb: return 3;
  case Kind::GreyAlpha: return 2;
  case Kind::Rgba: return 4;
  default: return 1;
  }
}

int ColourType(Kind kind) {
  switch (kind) {
  case Kind::Grey: return 0;
  case Kind::Palette: return 3;
  case Kind::Rgb: return 2;
  case Kind::GreyAlpha: return 4;
  default: return 6;
  }
}

// The largest length that a stored block's 16-bit length field can state.
constexpr size_t kBlock = 65535;

} // namespace

// Rounds up to whole bytes: 10 pixels of one channel at 1 bit give (10 + 7) / 8 = 2 bytes.
size_t RowBytes(const Format &format) {
  return (static_cast<size_t>(format.width) * Channels(format.kind) * format.bitDepth + 7) / 8;
}

Writer::~Writer() { delete ctx_; }

// Returns nonzero on failure, after setting writeFailed_ so that Fail picks the right message.
int Writer::WriteOut(spng_ctx *ctx, void *user, void *, size_t) {
  // One stored block: its header, the bytes, as the last block or not.
  auto *self = static_cast<Writer *>(user);
  bool last = ctx->last;
  std::vector<uint8_t> data;
  // The two-byte zlib header opens the stream once, so only the first IDAT carries it.
  if (!ctx->wroteHeader) data = {0x78, 0x01}, ctx->wroteHeader = true;
  uint16_t n = static_cast<uint16_t>(ctx->block.size());
  // The final-block flag, then the length and its complement, low byte first: 11 bytes give 0B 00
  // F4 FF. Stored blocks end on a byte boundary, so the flag and block type can take a whole byte.
  data.insert(data.end(), {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(n & 0xFF),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n & 0xFF),
                           static_cast<uint8_t>((~n >> 8) & 0xFF)});
  data.insert(data.end(), ctx->block.begin(), ctx->block.end());
  ctx->block.clear();
  // The zlib checksum follows the last block, high byte first, unlike the block's lengths.
  if (last) Be32(&data, ctx->adler);
  if (!Chunk(self->out_, "IDAT", data)) {
    self->writeFailed_ = true;
    return 1;
  }
  return 0;
}

bool Writer::Fail(int, std::string *error) {
  *error = writeFailed_ ? "a write failed" : "the image could not be encoded";
  return false;
}

bool Writer::Begin(Sink *out, const Format &format, std::string *error) {
  if (format.width == 0 || format.height == 0) {
    *error = "the image has no pixels";
    return false;
  }
  // Drops the state of an earlier image, so one writer can begin again.
  delete ctx_;
  ctx_ = new spng_ctx;
  // The sink is kept by pointer and must outlive the calls up to Finish.
  out_ = out, format_ = format, rowBytes_ = RowBytes(format), rows_ = 0, writeFailed_ = false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> head;
  Be32(&head, format.width);
  Be32(&head, format.height);
  // The three zeros are deflate compression, the standard filter method and no interlacing.
  head.insert(head.end(), {static_cast<uint8_t>(format.bitDepth), static_cast<uint8_t>(ColourType(format.kind)), 0, 0, 0});
  // writeFailed_ is set before Fail reads it to choose the message.
  if (!out->Write(signature, 8) || !Chunk(out, "IHDR", head)) return writeFailed_ = true, Fail(0, error);
  // The palette has to precede the first IDAT. Entries are 0xRRGGBB; the top byte is ignored.
  if (format.kind == Kind::Palette) {
    std::vector<uint8_t> palette;
    for (uint32_t c : format.palette)
      palette.insert(palette.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    if (!Chunk(out, "PLTE", palette)) return writeFailed_ = true, Fail(0, error);
  }
  if (format.dpiX > 0 && format.dpiY > 0) {
    std::vector<uint8_t> phys;
    // Dots per inch to pixels per metre, rounded: 72 / 0.0254 + 0.5 = 2835.1, stored as 2835.
    Be32(&phys, static_cast<uint32_t>(format.dpiX / 0.0254 + 0.5));
    Be32(&phys, static_cast<uint32_t>(format.dpiY / 0.0254 + 0.5));
    // Unit 1 is the metre.
    phys.push_back(1);
    if (!Chunk(out, "pHYs", phys)) return writeFailed_ = true, Fail(0, error);
  }
  return true;
}

// Reads exactly rowBytes_ bytes from `row`; rows come from the top down.
bool Writer::WriteRow(const uint8_t *row, std::string *error) {
  if (!ctx_ || rows_ >= format_.height) {
    *error = "a row too many";
    return false;
  }
  ++rows_;
  // Each row with filter type 0 (none).
  uint32_t a = ctx_->adler & 0xFFFF, b = ctx_->adler >> 16;
  // Both sums are reduced at each byte, so each fits its 16-bit half of adler.
  auto put = [&](uint8_t byte) {
    ctx_->block.push_back(byte);
    a = (a + byte) % 65521, b = (b + a) % 65521;
  };
  put(0);
  for (size_t i = 0; i < rowBytes_; ++i) {
    put(row[i]);
    if (ctx_->block.size() == kBlock) {
      ctx_->adler = b << 16 | a;
      // A full block that ends the image stays for Finish, which can then mark it as the last.
      bool end = rows_ == format_.height && i + 1 == rowBytes_;
      if (!end && WriteOut(ctx_, this, nullptr, 0)) return Fail(0, error);
    }
  }
  ctx_->adler = b << 16 | a;
  return true;
}

bool Writer::Finish(std::string *error) {
  if (!ctx_ || rows_ != format_.height) {
    *error = "the image lacks rows";
    return false;
  }
  // Must be set before WriteOut, which reads it to flag the block as final and append the
  // checksum.
  ctx_->last = true;
  if (WriteOut(ctx_, this, nullptr, 0) || !Chunk(out_, "IEND", {})) return Fail(0, error);
  return true;
}

bool WriteImage(Sink *out, const Format &format, const std::function<void(uint32_t y, uint8_t *row)> &rowAt,
                std::string *error) {
  Writer writer;
  if (!writer.Begin(out, format, error)) return false;
  // One buffer serves all rows: a byte that rowAt leaves unset keeps its value from the row
  // before.
  std::vector<uint8_t> row(RowBytes(format));
  for (uint32_t y = 0; y < format.height; ++y) {
    rowAt(y, row.data());
    if (!writer.WriteRow(row.data(), error)) return false;
  }
  return writer.Finish(error);
}

} // namespace pfpng
