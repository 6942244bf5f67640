// What a picture holds: a host that keeps nothing but counts.
#include "picture_info.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "outcome.h"
#include "pfhost_quicktime.h"
#include "pfhost_stream.h"

namespace pfrender {

namespace {

// Gathers a picture's version, resolution, counts, fonts and embedded objects, and prints them as
// text or JSON. One filter run over the whole picture fills a sink with counts and saved embedding
// calls; once it has succeeded, those calls are turned into byte ranges, and each range is read
// from the same open file, bitmaps row by row and QuickTime images by description. The results
// collect in one PictureInfo, which both report writers take unchanged.
__attribute__((format(printf, 2, 3))) void Appendf(std::string *out, const char *format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length without the terminator, so 1023 characters fit the buffer
  // and 1024 take the longer path.
  if (static_cast<size_t>(n) < sizeof buffer) {
    out->append(buffer, static_cast<size_t>(n));
    return;
  }
  std::string longer(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it must be started again before the second
  // pass.
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  // Drops the extra byte that held the terminator; otherwise a zero byte would end up inside the
  // report.
  longer.resize(static_cast<size_t>(n));
  *out += longer;
}

// The picture pass: counts, the drawing header, the embedding calls.
class InfoSink : public pfhost::LeanSink {
public:
  InfoSink() {
    // These are the same seven routines that OnCall switches on; a case added there needs its
    // routine here as well.
    WantOnly({SO_DRAWING_HEADER, SO_DRAW_OBJECT, SO_FONT_TABLE_ENTRY, SO_TEXT_FONT, SO_EMBED_BEGIN, SO_EMBED_HEADER,
              SO_EMBED_PLACE});
    RecordsOnlyFor({SO_DRAWING_HEADER, SO_EMBED_HEADER, SO_EMBED_PLACE});
  }
  DrawingHeaderRecord header{};
  bool haveHeader = false;
  uint64_t objects = 0;
  uint64_t textRuns = 0;
  std::map<uint32_t, std::string> fontTable;
  std::set<uint32_t> fontsUsed;
  // Kept in order of arrival and turned into objects after the run has ended.
  std::vector<pfhost::Event> embedEvents;

  void OnCall(const pfhost::Event &e) override {
    switch (e.routine) {
    case SO_DRAWING_HEADER:
      // A record too short for the struct is ignored and leaves the header as it was, all zero at
      // first. A later full record replaces an earlier one.
      if (e.record.size() >= sizeof header) {
        std::memcpy(&header, e.record.data(), sizeof header);
        haveHeader = true;
      }
      break;
    case SO_DRAW_OBJECT:
      // A text run and a polygon are each one object, whatever their parts;
      // a clip is state, not a drawing.
      switch (e.code) {
      // A text begin raises textRuns and not objects; the codes listed after it raise neither.
      case DrawObjTextBegin: textRuns++; break;
      case DrawObjTextOrigin:
      case DrawObjTextEnd:
      case DrawObjPolyPoints:
      case DrawObjPolyEnd:
      case DrawObjClipBegin:
      case DrawObjClipEnd: break;
      default: objects++; break;
      }
      break;
    case SO_FONT_TABLE_ENTRY:
      // A repeated ID keeps the last name sent.
      if (!e.args.empty()) fontTable[static_cast<uint32_t>(e.args[0])] = e.text;
      break;
    case SO_TEXT_FONT:
      // The set holds each ID once in ascending order, so the fonts used are later listed by ID
      // and not by first use.
      if (!e.args.empty()) fontsUsed.insert(static_cast<uint32_t>(e.args[0]));
      break;
    case SO_EMBED_BEGIN:
    case SO_EMBED_HEADER:
    case SO_EMBED_PLACE: embedEvents.push_back(e); break;
    default: break;
    }
  }
};

// A bitmap read to its last row and thrown away row by row.
class CountingRows : public pfhost::BitmapConsumer {
public:
  pfhost::StreamedBitmap bitmap;
  int32_t rows = 0;
  uint64_t bytes = 0;
  uint64_t aborts = 0;
  bool Begin(const pfhost::StreamedBitmap &b, std::string *) override {
    bitmap = b;
    return true;
  }
  bool Row(int32_t, const uint8_t *, std::string *) override {
    rows++;
    // Row is given no length, so the size comes from the description that Begin saved.
    bytes += bitmap.rowBytes;
    return true;
  }
  bool End(int32_t, uint64_t a, std::string *) override {
    aborts = a;
    return true;
  }
};

const char *FormName(pfhost::PixelForm form) {
  switch (form) {
  case pfhost::PixelForm::OneBit: return "one-bit";
  case pfhost::PixelForm::Indexed: return "indexed";
  case pfhost::PixelForm::Rgb: return "rgb";
  }
  return "?";
}

} // namespace

// 1 or 2, from the signature at the picture's start.
int PictureVersion(HostFile *file, int32_t fileId) {
  // An ID that already names the version settles it without touching the file.
  if (fileId == PF_FILE_PICT_V1) return 1;
  if (fileId == PF_FILE_PICT_V2) return 2;
  uint8_t head[12] = {};
  uint32_t got = 0;
  // A failed seek or read, or fewer than 12 bytes, gives 0 for unknown.
  if (file->seek(file, PF_SEEK_SET, 0) != 0 || file->read(file, head, sizeof head, &got) != 0 || got < 12) return 0;
  file->seek(file, PF_SEEK_SET, 0);
  // The two-byte size and eight-byte frame fill bytes 0 to 9. A version 1 picture follows them
  // with 11 01; a version 2 picture has 00 11 there, so its byte 10 is 0 and the result is 2.
  // Other values also give 2.
  return head[10] == 0x11 && head[11] == 0x01 ? 1 : 2;
}

// Both results start at 72 and change together, after a complete extended header with plausible
// values has been found; each other way out leaves them at 72.
void PictureResolution(HostFile *file, int32_t fileId, double *x, double *y) {
  *x = *y = 72;
  if (fileId != PF_FILE_PICT_V1 && fileId != PF_FILE_PICT_V2 && fileId != PF_FILE_PICT) return;
  // The last start tried is 640, and the vertical resolution ends 28 bytes after the start.
  uint8_t head[640 + 28] = {};
  uint32_t got = 0;
  if (file->seek(file, PF_SEEK_SET, 0) != 0 || file->read(file, head, sizeof head, &got) != 0) return;
  file->seek(file, PF_SEEK_SET, 0);
  // A word beyond the bytes read counts as 0, so a short file fails the opcode tests instead of
  // matching leftover data.
  auto word = [&](size_t at) { return at + 2 <= got ? static_cast<uint32_t>(head[at] << 8 | head[at + 1]) : 0u; };
  // 16.16 fixed point: the words 0x012C and 0x0000 give 300, and 0x0048 with 0x8000 gives 72.5.
  auto fixed = [&](size_t at) { return (static_cast<double>(word(at)) * 65536 + word(at + 2)) / 65536; };
  // A version 2 picture: its size and frame, the version opcode, then the
  // header opcode; an extended header (version -2) gives the resolution.
  for (size_t start : {size_t{0}, size_t{512}, size_t{640}}) {
    if (word(start + 10) != 0x0011 || word(start + 12) != 0x02FF) continue;
    // Once the version opcode has matched, the other starts are not tried, even if the header is
    // not an extended one.
    if (word(start + 14) != 0x0C00 || word(start + 16) != 0xFFFE) return;
    double hRes = fixed(start + 20), vRes = fixed(start + 24);
    // The lower bound also keeps zero out of the divisions in WidthPoints and HeightPoints.
    if (hRes >= 1 && vRes >= 1 && hRes <= 65535 && vRes <= 65535) {
      *x = hRes;
      *y = vRes;
    }
    return;
  }
}

// A failure to open, recognise or run the picture returns early with ok false and status and error
// set. A failure in one embedded object stays in that object's own entry, and the picture as a
// whole still counts as read.
PictureInfo ReadPictureInfo(std::shared_ptr<pfhost::FilterApi> api, const std::string &path,
                            const PictureSource &source, int64_t extensions) {
  using Clock = std::chrono::steady_clock;
  PictureInfo info;
  info.path = path;
  auto started = Clock::now();
  OpenedPicture input;
  std::string error;
  if (!source(&input, &error)) {
    info.status = PICTRENDER_ERROR_IO;
    info.error = error;
    return info;
  }
  info.fileId = pfhost::DetectFileId(input.file);
  info.bytes = input.size;
  if (info.fileId == 0) {
    info.status = PICTRENDER_ERROR_NOT_PICTURE;
    info.error = path + ": " + pfhost::kNoPictureSignature;
    return info;
  }
  // This and the resolution lookup move the file position and seek back to the start after a
  // successful read, ahead of the filter run on the same handle.
  info.version = PictureVersion(input.file, info.fileId);
  PictureResolution(input.file, info.fileId, &info.resolutionX, &info.resolutionY);

  InfoSink sink;
  pfhost::RunOptions options;
  options.fileId = info.fileId;
  options.extensions = extensions;
  options.inputSize = input.size;
  pfhost::RunResult result = pfhost::RunDocument(api, input.file, &sink, options);
  // Includes opening and recognising the file, and is taken before the status check, so a failed
  // run reports its time too.
  info.pictureSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (pictrender_status status = RunStatus(result); status != PICTRENDER_OK) {
    info.status = status;
    info.error = RunFailure(path, result);
    return info;
  }
  info.header = sink.header;
  info.objects = sink.objects;
  info.textRuns = sink.textRuns;
  info.aborts = sink.abortCount;
  info.fontTable = sink.fontTable;
  for (uint32_t id : sink.fontsUsed) {
    auto name = sink.fontTable.find(id);
    // A font that is used but has no table entry is shown by number, so ID 22 becomes #22.
    info.fontsUsed.push_back(name != sink.fontTable.end() ? name->second : "#" + std::to_string(id));
  }

  for (const pfhost::EmbeddedObject &object : pfhost::CollectEmbeddedObjects(sink.embedEvents)) {
    ObjectInfo o;
    o.object = object;
    if (object.IsQuickTime()) {
      pfhost::QuickTimeImageInfo qt;
      o.ok = pfhost::ReadQuickTimeDescription(input.file, object.start, object.length, &qt, &o.error);
      o.width = qt.width;
      o.height = qt.height;
      o.bitsPerPixel = qt.depth;
      // For QuickTime, kind holds the codec and codec holds the whole summary line; InfoJson
      // writes them under the keys codec and summary.
      o.kind = qt.codec;
      o.codec = qt.Summary();
    } else {
      CountingRows rows;
      // The fields below are filled whether or not this succeeds, so rows that arrived before a
      // failure still count in rowBytes.
      o.ok = pfhost::StreamEmbeddedBitmap(api, input.file, object.start, object.length, &rows, &o.error);
      o.width = rows.bitmap.width;
      o.height = rows.bitmap.height;
      o.bitsPerPixel = rows.bitmap.bitsPerPixel;
      o.kind = FormName(rows.bitmap.form);
      o.rows = rows.rows;
      info.rowBytes += rows.bytes;
      // Adds to the count from the picture run, so the total covers both passes.
      info.aborts += rows.aborts;
    }
    info.embedded.push_back(o);
  }
  info.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  info.ok = true;
  info.status = PICTRENDER_OK;
  return info;
}


const char *ObjectClass(const pfhost::EmbeddedObject &o) {
  return o.IsQuickTime() ? "quicktime" : o.IsPattern() ? "pattern" : "bitmap";
}

std::string InfoText(const PictureInfo &p) {
  std::string out;
  const DrawingHeaderRecord &h = p.header;
  Appendf(&out, "%s\n", p.path.c_str());
  Appendf(&out, "  version %d (file ID %d), %" PRIu64 " bytes\n", p.version, p.fileId, p.bytes);
  Appendf(&out, "  frame %d %d %d %d (%d x %d), %g x %g dpi\n", h.frameLeft, h.frameTop, h.frameRight, h.frameBottom,
          h.frameRight - h.frameLeft, h.frameBottom - h.frameTop, p.resolutionX, p.resolutionY);
  // The pixel size is the frame in its own units. A frame 2550 units wide at 300 to the inch is
  // 2550 * 72 / 300 = 612 points.
  Appendf(&out, "  page %d x %d pixels, %.6g x %.6g points\n", h.frameRight - h.frameLeft, h.frameBottom - h.frameTop,
          p.WidthPoints(), p.HeightPoints());
  Appendf(&out, "  objects %" PRIu64 ", text runs %" PRIu64 "\n", p.objects, p.textRuns);
  std::string used;
  for (const std::string &f : p.fontsUsed) used += (used.empty() ? "" : ", ") + f;
  Appendf(&out, "  fonts %zu in the table%s%s\n", p.fontTable.size(), used.empty() ? "" : "; used: ", used.c_str());
  size_t counts[3] = {};
  // Slot 0 counts bitmaps, 1 patterns and 2 QuickTime images. QuickTime is tested first, as in
  // ObjectClass, so the totals agree with the class names listed below them.
  for (const ObjectInfo &o : p.embedded) counts[o.object.IsQuickTime() ? 2 : o.object.IsPattern() ? 1 : 0]++;
  Appendf(&out, "  bitmaps %zu, pixel patterns %zu, QuickTime images %zu\n", counts[0], counts[1], counts[2]);
  for (const ObjectInfo &o : p.embedded) {
    Appendf(&out, "    #%u %s ", o.object.index, ObjectClass(o.object));
    if (!o.ok) Appendf(&out, "unreadable: %s\n", o.error.c_str());
    else if (o.object.IsQuickTime()) Appendf(&out, "%s\n", o.codec.c_str());
    else Appendf(&out, "%dx%d %s, %d bits a pixel\n", o.width, o.height, o.kind.c_str(), o.bitsPerPixel);
  }
  if (p.aborts) Appendf(&out, "  reads past the end of the data %" PRIu64 "\n", p.aborts);
  Appendf(&out, "  time %.3f ms (picture %.3f ms)\n", p.seconds * 1e3, p.pictureSeconds * 1e3);
  return out;
}

// Builds the object piece by piece in a fixed key order. The fixed buffer takes numbers, while
// paths, names and messages of arbitrary length go through JsonQuoted straight into the string.
std::string InfoJson(const PictureInfo &p) {
  const DrawingHeaderRecord &h = p.header;
  char buffer[256];
  std::string out = "{\"file\":" + pfhost::JsonQuoted(p.path);
  std::snprintf(buffer, sizeof buffer,
                ",\"fileId\":%d,\"version\":%d,\"bytes\":%" PRIu64
                ",\"frame\":{\"left\":%d,\"top\":%d,\"right\":%d,\"bottom\":%d},\"resolution\":{\"x\":%.6g,\"y\":%.6g}"
                ",\"points\":{\"width\":%.6g,\"height\":%.6g}",
                p.fileId, p.version, p.bytes, h.frameLeft, h.frameTop, h.frameRight, h.frameBottom, p.resolutionX,
                p.resolutionY, p.WidthPoints(), p.HeightPoints());
  out += buffer;
  std::snprintf(buffer, sizeof buffer, ",\"objects\":%" PRIu64 ",\"textRuns\":%" PRIu64 ",\"aborts\":%" PRIu64,
                p.objects, p.textRuns, p.aborts);
  out += buffer;
  out += ",\"fonts\":{\"table\":[";
  bool first = true;
  for (const auto &[id, name] : p.fontTable) {
    // The std::string in the middle is needed because two plain literals cannot be joined with +.
    out += (first ? "" : ",") + std::string("{\"id\":") + std::to_string(id) + ",\"name\":" + pfhost::JsonQuoted(name) + "}";
    first = false;
  }
  out += "],\"used\":[";
  for (size_t i = 0; i < p.fontsUsed.size(); ++i) out += (i ? "," : "") + pfhost::JsonQuoted(p.fontsUsed[i]);
  out += "]},\"embedded\":[";
  for (size_t i = 0; i < p.embedded.size(); ++i) {
    const ObjectInfo &o = p.embedded[i];
    out += (i ? "," : "") + std::string("{\"index\":") + std::to_string(o.object.index) +
           ",\"class\":" + pfhost::JsonQuoted(ObjectClass(o.object));
    // An unreadable object has just its index, class and error, and must close its own brace here
    // because continue skips the closing one below.
    if (!o.ok) {
      out += ",\"error\":" + pfhost::JsonQuoted(o.error) + "}";
      continue;
    }
    std::snprintf(buffer, sizeof buffer, ",\"width\":%d,\"height\":%d,\"bitsPerPixel\":%d", o.width, o.height,
                  o.bitsPerPixel);
    out += buffer;
    if (o.object.IsQuickTime()) out += ",\"codec\":" + pfhost::JsonQuoted(o.kind) + ",\"summary\":" + pfhost::JsonQuoted(o.codec);
    else out += ",\"kind\":" + pfhost::JsonQuoted(o.kind) + ",\"rows\":" + std::to_string(o.rows);
    out += "}";
  }
  // Closes the embedded array first and the outer object last.
  std::snprintf(buffer, sizeof buffer, "],\"rowBytes\":%" PRIu64 ",\"seconds\":%.6f,\"pictureSeconds\":%.6f}",
                p.rowBytes, p.seconds, p.pictureSeconds);
  return out + buffer;
}


} // namespace pfrender
