// The still-image codecs of QuickTime images, decoded by the field's own
// libraries into RGBA: JPEG (Photo-JPEG, Motion JPEG A and B) by
// libjpeg-turbo, PNG by libspng, TIFF by libtiff, GIF by giflib. Each
// decoder learns the image's size from its header, refuses one larger than
// the request allows before anything is allocated, and writes straight into
// the buffer the host gives it.
#include "pfquicktime.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>
#include <tiffio.h>

namespace {

void SetError(PfQuickTimeResult *result, const std::string &text) {
  // Longer text is cut to 255 characters and still ends in a null.
  std::snprintf(result->error, sizeof result->error, "%s", text.c_str());
}

bool SizeAllowed(const PfQuickTimeRequest &r, uint64_t width, uint64_t height, PfQuickTimeResult *result) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || width * height > r.maxPixels) {
    SetError(result, "the decoded image of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is out of bounds");
    return false;
  }
  return true;
}

uint8_t *Allocate(PfQuickTimeResult *result, uint64_t width, uint64_t height) {
  uint8_t *rgba = result->allocate(result->context, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!rgba) SetError(result, "out of memory");
  return rgba;
}

uint32_t Long(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// --- JPEG -------------------------------------------------------------------------
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr cinfo) {
  auto *e = reinterpret_cast<JpegError *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->escape, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// A progressive image may not spend more scans than any encoder writes, so
// that a small file cannot make the decoder loop over its image.
constexpr int kMostScans = 1000;

void JpegProgress(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMostScans) {
    std::snprintf(reinterpret_cast<JpegError *>(d->err)->message, JMSG_LENGTH_MAX, "more than %d scans", kMostScans);
    std::longjmp(reinterpret_cast<JpegError *>(d->err)->escape, 2);
  }
}

// Decodes a whole JPEG stream. Only plain C objects live across the jump.
int DecodeJpegStream(const PfQuickTimeRequest &r, const uint8_t *data, size_t size, PfQuickTimeResult *result) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_progress_mgr progress;
  uint8_t *cmykRow = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegQuiet;
  error.message[0] = 0;
  if (setjmp(error.escape)) {
    std::free(cmykRow);
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(result->error, sizeof result->error, "the JPEG data is not readable (%s)", error.message);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = JpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeAllowed(r, cinfo.image_width, cinfo.image_height, result)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&cinfo);
  uint8_t *rgba = Allocate(result, cinfo.output_width, cinfo.output_height);
  if (!rgba) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgba + stride * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (cmyk) {
      // Adobe's inverted CMYK, as JPEG files hold it: each ink times black.
      for (size_t x = 0; x < stride; x += 4) {
        unsigned k = row[x + 3];
        row[x] = static_cast<uint8_t>((row[x] * k + 127) / 255);
        row[x + 1] = static_cast<uint8_t>((row[x + 1] * k + 127) / 255);
        row[x + 2] = static_cast<uint8_t>((row[x + 2] * k + 127) / 255);
        row[x + 3] = 255;
      }
    }
  }
  // Data cut short leaves the rows it could not draw as the decoder filled
  // them; the end of the stream is not waited for.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Motion JPEG B: a field begins with a header of offsets (from the field's
// start) to the quantization tables, the Huffman tables, the frame and scan
// headers and the entropy-coded data, which has no markers and so no byte
// stuffing. It is rewritten as a JPEG stream: the segments under their
// markers, the data stuffed.
bool MotionJpegBToJpeg(const uint8_t *data, size_t size, std::vector<uint8_t> *out, std::string *why) {
  if (size < 44 || std::memcmp(data + 4, "mjpg", 4) != 0) {
    *why = "no Motion JPEG B header";
    return false;
  }
  uint32_t fieldSize = Long(data + 8);
  size_t end = fieldSize >= 44 && fieldSize < size ? fieldSize : size;
  uint32_t dqt = Long(data + 20), dht = Long(data + 24), sof = Long(data + 28), sos = Long(data + 32),
           start = Long(data + 36);
  out->assign({0xFF, 0xD8});
  // Offsets are checked by what is left after them, so that none near 2^32
  // wraps round to a small one.
  auto segment = [&](uint32_t at, uint8_t marker) {
    if (at == 0) return true;
    if (at >= end || end - at < 2) return false;
    size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
    if (length < 2 || length > end - at) return false;
    out->insert(out->end(), {0xFF, marker});
    out->insert(out->end(), data + at, data + at + length);
    return true;
  };
  if (!segment(dqt, 0xDB) || !segment(dht, 0xC4) || !segment(sof, 0xC0) || !segment(sos, 0xDA) || sof == 0 ||
      sos == 0 || start >= end) {
    *why = "a Motion JPEG B header pointing outside its field";
    return false;
  }
  if (dht == 0) {
    // No tables of its own: the standard ones of the JPEG standard's annex.
    static const uint8_t kStandardTables[] = {
        0xFF, 0xC4, 0x01, 0xA2, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
        11, 0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12,
        0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42,
        0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A,
        0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47,
        0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
        0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92,
        0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
        0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2,
        0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
        0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
        0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77, 0x00,
        0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32,
        0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A,
        0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37,
        0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
        0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82,
        0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2,
        0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2,
        0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2,
        0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
    // The tables go before the frame header.
    std::vector<uint8_t> tables(kStandardTables, kStandardTables + sizeof kStandardTables);
    out->insert(out->begin() + 2, tables.begin(), tables.end());
  }
  for (size_t i = start; i < end; ++i) {
    out->push_back(data[i]);
    if (data[i] == 0xFF) out->push_back(0x00);
  }
  out->insert(out->end(), {0xFF, 0xD9});
  return true;
}

int DecodeJpeg(const PfQuickTimeRequest &r, PfQuickTimeResult *result) {
  if (std::strcmp(r.decoder, "mjpegb") != 0) return DecodeJpegStream(r, r.data, r.dataSize, result);
  std::vector<uint8_t> stream;
  std::string why;
  if (!MotionJpegBToJpeg(r.data, r.dataSize, &stream, &why)) {
    SetError(result, "the JPEG data is not readable (" + why + ")");
    return -1;
  }
  return DecodeJpegStream(r, stream.data(), stream.size(), result);
}

// --- PNG --------------------------------------------------------------------------
int DecodePng(const PfQuickTimeRequest &r, PfQuickTimeResult *result) {
  spng_ctx *ctx = spng_ctx_new(0);
  if (!ctx) {
    SetError(result, "out of memory");
    return -1;
  }
  // Ancillary chunks may not cost more than the image's own data could.
  spng_set_chunk_limits(ctx, r.dataSize, r.dataSize);
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  spng_set_png_buffer(ctx, r.data, r.dataSize);
  spng_ihdr ihdr;
  int status = spng_get_ihdr(ctx, &ihdr);
  size_t bytes = 0;
  if (status == 0 && !SizeAllowed(r, ihdr.width, ihdr.height, result)) {
    spng_ctx_free(ctx);
    return -1;
  }
  if (status == 0) status = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes);
  if (status != 0) {
    SetError(result, std::string("the PNG data is not readable (") + spng_strerror(status) + ")");
    spng_ctx_free(ctx);
    return -1;
  }
  uint8_t *rgba = Allocate(result, ihdr.width, ihdr.height);
  if (!rgba) {
    spng_ctx_free(ctx);
    return -1;
  }
  // Rows cut short stay as they were; what decoded before stands.
  status = spng_decode_image(ctx, rgba, bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  if (status != 0 && status != SPNG_EOF && status != SPNG_EIDAT_STREAM && status != SPNG_EIDAT_TOO_SHORT) {
    SetError(result, std::string("the PNG data is not readable (") + spng_strerror(status) + ")");
    return -1;
  }
  return 0;
}

// --- TIFF -------------------------------------------------------------------------
struct TiffMemory {
  const uint8_t *data;
  toff_t size, at;
  char message[200];
};

tmsize_t TiffRead(thandle_t h, void *buffer, tmsize_t count) {
  auto *m = static_cast<TiffMemory *>(h);
  toff_t n = count < 0 ? 0 : static_cast<toff_t>(count);
  if (m->at >= m->size) return 0;
  if (n > m->size - m->at) n = m->size - m->at;
  std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void *, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto *m = static_cast<TiffMemory *>(h);
  toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
  m->at = base + offset;
  return m->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory *>(h)->size; }
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

// The library's messages go to this image alone (the process's own
// handlers, which other users of libtiff may have set, are left alone):
// warnings are dropped, the last error is kept for the message.
int TiffQuiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }
int TiffNote(TIFF *, void *context, const char *, const char *format, va_list arguments) {
  auto *m = static_cast<TiffMemory *>(context);
  std::vsnprintf(m->message, sizeof m->message, format, arguments);
  return 1;
}

int DecodeTiff(const PfQuickTimeRequest &r, PfQuickTimeResult *result) {
  TiffMemory memory{r.data, r.dataSize, 0, {}};
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (!options) {
    SetError(result, "out of memory");
    return -1;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffNote, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, &memory);
  TIFF *tiff = TIFFClientOpenExt("QuickTime image", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                 TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) {
    SetError(result, std::string("the TIFF data is not readable (") + memory.message + ")");
    return -1;
  }
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  char why[1024] = {};
  if (!SizeAllowed(r, width, height, result)) {
    TIFFClose(tiff);
    return -1;
  }
  if (!TIFFRGBAImageOK(tiff, why)) {
    TIFFClose(tiff);
    SetError(result, std::string("the TIFF data is not readable (") + why + ")");
    return -1;
  }
  uint8_t *rgba = Allocate(result, width, height);
  if (!rgba) {
    TIFFClose(tiff);
    return -1;
  }
  // The library's packed pixels hold red in the low byte: on a little-endian
  // machine they lie in memory as red, green, blue, alpha.
  auto *raster = reinterpret_cast<uint32_t *>(rgba);
  int done = TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 0);
  TIFFClose(tiff);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    uint32_t p = raster[i];
    uint8_t px[4] = {static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                     static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))};
    std::memcpy(rgba + 4 * i, px, 4);
  }
  // Pixels the library could not read (data cut short) are left as it left
  // them; what it read stands.
  (void)done;
  return 0;
}

// --- GIF --------------------------------------------------------------------------
struct GifMemory {
  const uint8_t *data;
  size_t size, at;
};

int GifRead(GifFileType *gif, GifByteType *buffer, int count) {
  auto *m = static_cast<GifMemory *>(gif->UserData);
  size_t n = count < 0 ? 0 : static_cast<size_t>(count);
  if (n > m->size - m->at) n = m->size - m->at;
  std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

// The first image of the file over its logical screen, which starts
// transparent; the image's transparent index (from its graphic control
// extension) draws nothing.
int DecodeGif(const PfQuickTimeRequest &r, PfQuickTimeResult *result) {
  GifMemory memory{r.data, r.dataSize, 0};
  int status = 0;
  GifFileType *gif = DGifOpen(&memory, GifRead, &status);
  if (!gif) {
    SetError(result, std::string("the GIF data is not readable (") + GifErrorString(status) + ")");
    return -1;
  }
  auto fail = [&](const char *why) {
    SetError(result, std::string("the GIF data is not readable (") + why + ")");
    DGifCloseFile(gif, &status);
    return -1;
  };
  if (!SizeAllowed(r, static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), result)) {
    DGifCloseFile(gif, &status);
    return -1;
  }
  int transparent = -1;
  GifRecordType type;
  for (;;) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return fail("no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifErrorString(gif->Error));
  const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!map) return fail("no colour table");
  const int width = gif->SWidth, height = gif->SHeight;
  uint8_t *rgba = Allocate(result, static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (!rgba) {
    DGifCloseFile(gif, &status);
    return -1;
  }
  const GifImageDesc &d = gif->Image;
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width > 0 ? d.Width : 1));
  // Interlaced rows come in four passes.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int row = d.Interlace ? kStart[pass] : 0; row < d.Height; row += d.Interlace ? kStep[pass] : 1) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        // Data cut short: the rows decoded stand.
        DGifCloseFile(gif, &status);
        return 0;
      }
      int y = d.Top + row;
      if (y < 0 || y >= height) continue;
      for (int i = 0; i < d.Width; ++i) {
        int x = d.Left + i;
        if (x < 0 || x >= width || line[static_cast<size_t>(i)] == transparent) continue;
        int index = line[static_cast<size_t>(i)];
        if (index >= map->ColorCount) continue;
        const GifColorType &c = map->Colors[index];
        uint8_t *p = rgba + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
  }
  DGifCloseFile(gif, &status);
  return 0;
}

int Decode(const PfQuickTimeRequest &r, PfQuickTimeResult *result);

} // namespace

extern "C" __attribute__((visibility("default"))) int PfQuickTimeDecode1(const PfQuickTimeRequest *request,
                                                                         PfQuickTimeResult *result) {
  const PfQuickTimeRequest &r = *request;
  result->error[0] = 0;
  // The host's buffer, seen on its way, so that the image can be made opaque.
  struct Seen {
    PfQuickTimeResult *outer;
    uint8_t *rgba = nullptr;
    size_t pixels = 0;
  } seen{result};
  PfQuickTimeResult inner = *result;
  inner.context = &seen;
  inner.allocate = [](void *context, int32_t width, int32_t height) -> uint8_t * {
    auto *s = static_cast<Seen *>(context);
    s->rgba = s->outer->allocate(s->outer->context, width, height);
    s->pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return s->rgba;
  };
  int status = Decode(r, &inner);
  std::memcpy(result->error, inner.error, sizeof result->error);
  if (status == 0 && !r.keepAlpha && seen.rgba)
    for (size_t i = 0; i < seen.pixels; ++i) seen.rgba[4 * i + 3] = 255;
  return status;
}

namespace {

int Decode(const PfQuickTimeRequest &r, PfQuickTimeResult *result) {
  int status;
  if (std::strcmp(r.decoder, "mjpeg") == 0 || std::strcmp(r.decoder, "mjpegb") == 0) status = DecodeJpeg(r, result);
  else if (std::strcmp(r.decoder, "png") == 0) status = DecodePng(r, result);
  else if (std::strcmp(r.decoder, "tiff") == 0) status = DecodeTiff(r, result);
  else if (std::strcmp(r.decoder, "gif") == 0) status = DecodeGif(r, result);
  else {
    SetError(result, std::string("this decoder has no ") + r.decoder + " codec");
    return -1;
  }
  return status;
}

} // namespace
