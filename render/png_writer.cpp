// The PNG writer over libspng's progressive encoder.
#include "png_writer.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace pfpng {

namespace {

// Encodes PNG images by two separate routes that share the mapping from kind to colour type and
// the row size. WriteImage pulls rows from a callback, lays out the chunks by hand, deflates bands
// of rows with zlib on several threads and joins the pieces into one stream. Writer takes rows one
// at a time and hands them to libspng, whose output comes back through WriteOut to the Sink; it
// needs Begin, then WriteRow for each row from the top, then Finish. Both routes report failure as
// false with a message in *error.
int ColorType(Kind kind) {
  switch (kind) {
  case Kind::Grey: return SPNG_COLOR_TYPE_GRAYSCALE;
  case Kind::Palette: return SPNG_COLOR_TYPE_INDEXED;
  case Kind::Rgb: return SPNG_COLOR_TYPE_TRUECOLOR;
  case Kind::GreyAlpha: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  case Kind::Rgba: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  }
  return SPNG_COLOR_TYPE_TRUECOLOR;
}

// A palette pixel counts as one channel because the row stores its index, not its colour.
int Channels(Kind kind) {
  switch (kind) {
  case Kind::Grey:
  case Kind::Palette: return 1;
  case Kind::GreyAlpha: return 2;
  case Kind::Rgb: return 3;
  case Kind::Rgba: return 4;
  }
  return 3;
}

// The filter a row of `format` takes: none (0) for palettes and packed
// bits, else "sub" (1).
int FilterOf(const Format &format) { return format.kind == Kind::Palette || format.bitDepth < 8 ? 0 : 1; }

// Big-endian, as PNG's integers and zlib's trailing checksum are: 13 becomes 00 00 00 0D.
void Put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// `type` must point at four characters. The length field counts the data alone, while the CRC
// covers type and data but not the length.
bool WriteChunk(Sink *out, const char *type, const uint8_t *data, size_t length) {
  std::vector<uint8_t> head;
  Put32(&head, static_cast<uint32_t>(length));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
  for (size_t done = 0; done < length;) {
    // crc32 takes a 32-bit count, so longer data is fed in pieces of at most 1 GiB.
    uInt piece = static_cast<uInt>(std::min<size_t>(length - done, 1u << 30));
    crc = crc32(crc, data + done, piece);
    done += piece;
  }
  std::vector<uint8_t> tail;
  Put32(&tail, static_cast<uint32_t>(crc));
  // Empty chunks skip the data write, so the null pointer given for IEND never reaches the sink.
  return out->Write(head.data(), head.size()) && (length == 0 || out->Write(data, length)) &&
         out->Write(tail.data(), tail.size());
}

// One band of rows, filtered and deflated as a piece of the image's stream:
// ended on a byte boundary (a sync flush), or with the stream's end when it
// is the last band.
struct Band {
  // WriteImage sets these three before the work starts; DeflateBand fills in the rest.
  uint32_t first = 0, rows = 0;
  bool last = false;
  std::vector<uint8_t> deflated;
  // The Adler-32 of no bytes is 1, not 0, so that is where the running sum begins.
  uLong adler = 1;
  size_t length = 0; // bytes of filtered rows
  bool ok = false;
};

// Works with a z_stream and row buffers of its own and writes to nothing shared but *band, so
// bands can run side by side. No match reaches back into an earlier band, which makes the result
// independent of which band finishes first. On failure band->ok stays or becomes false.
void DeflateBand(const Format &format, size_t rowBytes, const std::function<void(uint32_t, uint8_t *)> &rowAt,
                 Band *band) {
  // The negative window bits below select raw deflate, without a header or checksum per band;
  // WriteImage adds one header before the first band and one checksum after the last.
  z_stream z{};
  // zlib's fastest level and its default matching: on photographs and on
  // indexed pictures alike it makes smaller files than run-length
  // matching, and as fast.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  int filter = FilterOf(format);
  // The bytes of a one-pixel row, which is how far back "sub" looks for the same channel: 4 for
  // Rgba, 3 for Rgb, 1 for 8-bit Grey.
  size_t bpp = std::max<size_t>(1, RowBytes(Format{1, 1, format.kind, format.bitDepth, {}, 0, 0}));
  std::vector<uint8_t> raw(rowBytes), filtered(rowBytes + 1);
  // The output is sized once and not grown in the loop, so it starts from zlib's bound for the
  // band's rows, each with its filter byte, plus 64 bytes.
  band->deflated.resize(deflateBound(&z, static_cast<uLong>((rowBytes + 1) * band->rows)) + 64);
  z.next_out = band->deflated.data();
  z.avail_out = static_cast<uInt>(band->deflated.size());
  bool ok = true;
  for (uint32_t r = 0; r < band->rows && ok; ++r) {
    rowAt(band->first + r, raw.data());
    filtered[0] = static_cast<uint8_t>(filter);
    if (filter == 1) {
      // The first pixel has no left neighbour; the filter takes that as zero, so its bytes go
      // through unchanged.
      for (size_t i = 0; i < bpp && i < rowBytes; ++i) filtered[1 + i] = raw[i];
      // The difference wraps modulo 256: 3 after 250 is stored as 9, and a decoder gets 250 + 9 =
      // 259, which is 3 again.
      for (size_t i = bpp; i < rowBytes; ++i) filtered[1 + i] = static_cast<uint8_t>(raw[i] - raw[i - bpp]);
    } else {
      std::memcpy(filtered.data() + 1, raw.data(), rowBytes);
    }
    // zlib's checksum is of the uncompressed stream, which here means the filtered rows with their
    // filter bytes, not the raw pixels.
    band->adler = adler32(band->adler, filtered.data(), static_cast<uInt>(filtered.size()));
    band->length += filtered.size();
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    bool end = r + 1 == band->rows;
    int flush = end ? (band->last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
    int ret = deflate(&z, flush);
    // The row must be consumed whole, because `filtered` is overwritten by the next one.
    ok = z.avail_in == 0 && (ret == Z_OK || ret == Z_BUF_ERROR || (end && band->last && ret == Z_STREAM_END));
    if (end && band->last) ok = ok && ret == Z_STREAM_END;
  }
  band->deflated.resize(band->deflated.size() - z.avail_out);
  deflateEnd(&z);
  band->ok = ok;
}

} // namespace

bool WriteImage(Sink *out, const Format &format, const std::function<void(uint32_t y, uint8_t *row)> &rowAt,
                std::string *error) {
  bool palette = format.kind == Kind::Palette;
  // A palette that is empty or too long for the bit depth is refused here, whereas Writer::Begin
  // cuts it down or supplies one entry.
  if (format.width == 0 || format.height == 0 ||
      (palette && (format.palette.empty() || format.palette.size() > (size_t{1} << format.bitDepth)))) {
    *error = "an image of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
             " pixels cannot be written";
    return false;
  }
  size_t rowBytes = RowBytes(format);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(&ihdr, format.width);
  Put32(&ihdr, format.height);
  ihdr.push_back(static_cast<uint8_t>(format.bitDepth));
  ihdr.push_back(static_cast<uint8_t>(ColorType(format.kind)));
  ihdr.insert(ihdr.end(), {0, 0, 0}); // deflate, adaptive filters, no interlace
  bool ok = out->Write(kSignature, sizeof kSignature) && WriteChunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (ok && format.dpiX > 0 && format.dpiY > 0) {
    // pHYs counts pixels per metre.
    std::vector<uint8_t> phys;
    // Adding 0.5 rounds to the nearest: 72 / 0.0254 is 2834.6, stored as 2835.
    Put32(&phys, static_cast<uint32_t>(format.dpiX / 0.0254 + 0.5));
    Put32(&phys, static_cast<uint32_t>(format.dpiY / 0.0254 + 0.5));
    phys.push_back(1);
    ok = WriteChunk(out, "pHYs", phys.data(), phys.size());
  }
  // PLTE has to come before the first IDAT.
  if (ok && palette) {
    std::vector<uint8_t> plte;
    for (uint32_t c : format.palette) plte.insert(plte.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    ok = WriteChunk(out, "PLTE", plte.data(), plte.size());
  }
  // Bands of about a megabyte of rows; as many at once as there are
  // threads to spare, four at most.
  uint32_t rowsPerBand = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 20) / (rowBytes + 1), 1, format.height));
  // Rounded up so that a short last band is counted. Rgb rows 1000 pixels wide take 3001 bytes
  // with the filter byte, so a band has 349 rows, and 1000 rows make 3 bands of 349, 349 and 302.
  // The thread count plays no part in this split, so it cannot change the output.
  uint32_t bands = (format.height + rowsPerBand - 1) / rowsPerBand;
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into 1.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  if (bands < 2) threads = 1;
  static const uint8_t kZlibHeader[2] = {0x78, 0x01}; // deflate, 32K window, fastest
  // The header waits in the buffer and leaves in the first IDAT chunk, ahead of the first band.
  std::vector<uint8_t> idat(kZlibHeader, kZlibHeader + 2);
  uLong adler = 1;
  // A wave is compressed completely before its bands are written, so no more than four bands are
  // held in memory at once.
  for (uint32_t next = 0; ok && next < bands; next += threads) {
    std::vector<Band> wave(std::min<uint32_t>(threads, bands - next));
    for (size_t i = 0; i < wave.size(); ++i) {
      wave[i].first = (next + static_cast<uint32_t>(i)) * rowsPerBand;
      wave[i].rows = std::min(rowsPerBand, format.height - wave[i].first);
      wave[i].last = next + i + 1 == bands;
    }
    std::vector<std::thread> workers;
    // The calling thread takes band 0 itself. Each worker writes only to its own element of
    // `wave`, and the joins come before any result is read.
    for (size_t i = 1; i < wave.size(); ++i)
      workers.emplace_back([&, i] { DeflateBand(format, rowBytes, rowAt, &wave[i]); });
    DeflateBand(format, rowBytes, rowAt, &wave[0]);
    for (std::thread &t : workers) t.join();
    for (Band &band : wave) {
      if (!band.ok) {
        *error = "PNG encoding failed: zlib could not compress the rows";
        return false;
      }
      // Joins the checksums without reading the rows again; it needs the uncompressed length of
      // the second part, and the bands must be taken in image order.
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
      idat.insert(idat.end(), band.deflated.begin(), band.deflated.end());
      if (band.last) Put32(&idat, static_cast<uint32_t>(adler));
      ok = ok && WriteChunk(out, "IDAT", idat.data(), idat.size());
      idat.clear();
    }
  }
  ok = ok && WriteChunk(out, "IEND", nullptr, 0);
  // A compression failure has already returned above, so a false `ok` here comes from the sink.
  if (!ok) *error = "write failed";
  return ok;
}

// Rounds up to whole bytes: 10 Grey pixels of 1 bit give (10 + 7) / 8 = 2. The widening cast keeps
// the product out of 32-bit arithmetic.
size_t RowBytes(const Format &format) {
  return (static_cast<size_t>(format.width) * Channels(format.kind) * format.bitDepth + 7) / 8;
}

// Covers a Writer dropped before Finish; Finish clears ctx_, so the context is not freed twice.
Writer::~Writer() {
  if (ctx_) spng_ctx_free(ctx_);
}

// libspng passes back the `this` given in Begin. The flag lets Fail name the sink as the cause
// instead of a codec error.
int Writer::WriteOut(spng_ctx *, void *user, void *data, size_t length) {
  auto *self = static_cast<Writer *>(user);
  if (!self->out_->Write(data, length)) {
    self->writeFailed_ = true;
    return SPNG_IO_ERROR;
  }
  return 0;
}

bool Writer::Fail(int code, std::string *error) {
  if (writeFailed_) *error = "write failed";
  else *error = std::string("PNG encoding failed: ") + spng_strerror(code);
  return false;
}

// Keeps the pointer `out`, so the sink must outlive the writing. One Writer serves one image: the
// row count is not reset here.
bool Writer::Begin(Sink *out, const Format &format, std::string *error) {
  format_ = format;
  out_ = out;
  rowBytes_ = RowBytes(format);
  if (format.width == 0 || format.height == 0) {
    *error = "an image of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
             " pixels cannot be written";
    return false;
  }
  ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx_) {
    *error = "out of memory";
    return false;
  }
  int ret = spng_set_png_stream(ctx_, &Writer::WriteOut, this);
  if (ret) return Fail(ret, error);
  spng_ihdr ihdr{};
  ihdr.width = format.width;
  ihdr.height = format.height;
  ihdr.bit_depth = static_cast<uint8_t>(format.bitDepth);
  ihdr.color_type = static_cast<uint8_t>(ColorType(format.kind));
  if ((ret = spng_set_ihdr(ctx_, &ihdr))) return Fail(ret, error);
  if (format.kind == Kind::Palette) {
    spng_plte plte{};
    size_t n = format.palette.size();
    size_t most = size_t{1} << format.bitDepth;
    if (n > most) n = most;
    if (n == 0) n = 1; // a palette needs an entry; black
    plte.n_entries = static_cast<uint32_t>(n);
    // With an empty palette nothing is copied, and the one entry stays at its zeroed value.
    for (size_t i = 0; i < n && i < format.palette.size(); ++i) {
      plte.entries[i].red = static_cast<uint8_t>(format.palette[i] >> 16);
      plte.entries[i].green = static_cast<uint8_t>(format.palette[i] >> 8);
      plte.entries[i].blue = static_cast<uint8_t>(format.palette[i]);
    }
    if ((ret = spng_set_plte(ctx_, &plte))) return Fail(ret, error);
  }
  if (format.dpiX > 0 && format.dpiY > 0) {
    // pHYs counts pixels per metre.
    spng_phys phys{};
    phys.ppu_x = static_cast<uint32_t>(format.dpiX / 0.0254 + 0.5);
    phys.ppu_y = static_cast<uint32_t>(format.dpiY / 0.0254 + 0.5);
    phys.unit_specifier = 1;
    if ((ret = spng_set_phys(ctx_, &phys))) return Fail(ret, error);
  }
  // Speed before size: zlib's fastest level. Rows of palette and one-bit
  // images are left unfiltered, RGB rows take the cheap "sub" filter. Rows
  // of whole bytes a sample are compressed as runs only, which keeps noise
  // and photographs at two to three times the pace for much the same size;
  // packed bits repeat in longer patterns, which matching finds.
  spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (format.bitDepth >= 8) spng_set_option(ctx_, SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
  spng_set_option(ctx_, SPNG_FILTER_CHOICE,
                  format.kind == Kind::Palette || format.bitDepth < 8 ? SPNG_FILTER_CHOICE_NONE
                                                                      : SPNG_FILTER_CHOICE_SUB);
  // With no image given, this call only sets up progressive encoding; the pixels follow through
  // spng_encode_row. The finalize flag has libspng write the end of the file after the last row.
  ret = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (ret) return Fail(ret, error);
  return true;
}

bool Writer::WriteRow(const uint8_t *row, std::string *error) {
  if (!ctx_ || rows_ >= format_.height) {
    *error = "a row beyond the image's height";
    return false;
  }
  int ret = spng_encode_row(ctx_, row, rowBytes_);
  rows_++;
  // libspng answers the last row with SPNG_EOI, which is success there and an error on any earlier
  // row.
  if (ret == SPNG_EOI && rows_ == format_.height) return true;
  if (ret) return Fail(ret, error);
  return true;
}

// The end of the file went out with the last row, so this only checks the count and the sink, then
// frees the context.
bool Writer::Finish(std::string *error) {
  if (rows_ != format_.height) {
    *error = "the image has " + std::to_string(rows_) + " of its " + std::to_string(format_.height) + " rows";
    return false;
  }
  if (writeFailed_) return Fail(SPNG_IO_ERROR, error);
  spng_ctx_free(ctx_);
  ctx_ = nullptr;
  return true;
}

} // namespace pfpng
