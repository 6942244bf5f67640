// pictconv info: what a picture holds, read through the filter by a host
// that keeps nothing but counts.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pfhost_stream.h"
#include "pictconv.h"
#include "tool_common.h"

namespace {

// Runs each picture through the filter with a sink that counts calls, then reads each embedded
// object found on the way, and prints the result as text or JSON. InfoCommand loads the filter
// once and passes it to ReadInfo for every path; the PictureInfo that comes back goes to PrintText
// or Json. The picture pass has to finish first, because the embedded objects are worked out from
// the events the sink kept. A file that fails is reported and skipped, and the exit status tells
// of it at the end.
const char kInfoHelp[] =
    "usage: pictconv info FILE... [--json]\n"
    "\n"
    "Reads each FILE through the filter, and each of its embedded bitmaps\n"
    "through a second filter instance, and prints what it holds: picture\n"
    "version and file ID, frame and resolution, the number of drawing objects\n"
    "(a polygon counts once; text runs are counted apart), each bitmap and pixel pattern with its size and bits per\n"
    "pixel, each QuickTime image with its codec, the fonts of the font table\n"
    "and those the text uses, the reads past the end of the data, and the time\n"
    "the reading took. Nothing is drawn or kept, so the time is the filter's.\n"
    "A FILE '-' reads standard input.\n"
    "\n"
    "  --json     one JSON array with an object per FILE\n"
    "\n"
    "Exit status: 0 when every FILE was read, 1 when one could not be, 2 for\n"
    "a usage error.\n";

// The picture pass: counts, the drawing header, the embedding calls.
class InfoSink : public pfhost::LeanSink {
public:
  InfoSink() {
    // These are the routines OnCall has a case for. A new case there needs its routine in this
    // list too.
    WantOnly({SO_DRAWING_HEADER, SO_DRAW_OBJECT, SO_FONT_TABLE_ENTRY, SO_TEXT_FONT, SO_EMBED_BEGIN, SO_EMBED_HEADER,
              SO_EMBED_PLACE});
    // Drawing objects are left out because OnCall looks only at their code. A case that starts to
    // read e.record needs its routine here.
    RecordsOnlyFor({SO_DRAWING_HEADER, SO_EMBED_HEADER, SO_EMBED_PLACE});
  }
  DrawingHeaderRecord header{};
  bool haveHeader = false;
  uint64_t objects = 0;
  uint64_t textRuns = 0;
  // Keyed by font ID. A second entry for the same ID replaces the name.
  std::map<uint32_t, std::string> fontTable;
  // A set, so a font chosen many times is listed once, in ascending order of ID.
  std::set<uint32_t> fontsUsed;
  // Copies in call order, kept until the run is over.
  std::vector<pfhost::Event> embedEvents;

  void OnCall(const pfhost::Event &e) override {
    switch (e.routine) {
    case SO_DRAWING_HEADER:
      // A record shorter than the structure is ignored and the header keeps its earlier values. If
      // several arrive, the last one stays.
      if (e.record.size() >= sizeof header) {
        std::memcpy(&header, e.record.data(), sizeof header);
        haveHeader = true;
      }
      break;
    case SO_DRAW_OBJECT:
      // A text run and a polygon are each one object, whatever their parts;
      // a clip is state, not a drawing.
      switch (e.code) {
      case DrawObjTextBegin: textRuns++; break;
      case DrawObjTextOrigin:
      case DrawObjTextEnd:
      case DrawObjPolyPoints:
      case DrawObjPolyEnd:
      case DrawObjClipBegin:
      case DrawObjClipEnd: break;
      // Whatever is not listed above counts as one object. An object sent in several calls must
      // therefore have all but one of its codes listed, or it is counted once per part.
      default: objects++; break;
      }
      break;
    case SO_FONT_TABLE_ENTRY:
      if (!e.args.empty()) fontTable[static_cast<uint32_t>(e.args[0])] = e.text;
      break;
    case SO_TEXT_FONT:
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
    // Row takes rowBytes from this copy, so Begin has to come before the first row.
    bitmap = b;
    return true;
  }
  bool Row(int32_t, const uint8_t *, std::string *) override {
    rows++;
    // Counts whole scan lines: 100 rows of 40 bytes add 4000.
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
  // Reached only by a value outside the three forms. With no default in the switch, compilers can
  // warn when a form is added.
  return "?";
}

struct ObjectInfo {
  pfhost::EmbeddedObject object;
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0, bitsPerPixel = 0;
  std::string kind;  // one-bit, indexed, rgb; the codec for QuickTime
  std::string codec; // QuickTime: "jpeg (mjpeg) 640 x 192, 24 bits"
  // Stays 0 for QuickTime images, whose description alone is read.
  int32_t rows = 0;
};

struct PictureInfo {
  std::string path;
  // Set as the last step of ReadInfo. While it is false, error holds the reason and the other
  // fields may be only partly filled.
  bool ok = false;
  std::string error;
  int32_t fileId = 0;
  int version = 0;
  uint64_t bytes = 0;
  DrawingHeaderRecord header{};
  // The aborts of the picture pass and of every bitmap pass are added together.
  uint64_t objects = 0, textRuns = 0, aborts = 0;
  std::map<uint32_t, std::string> fontTable;
  std::vector<std::string> fontsUsed;
  std::vector<ObjectInfo> embedded;
  uint64_t rowBytes = 0; // bytes of scan lines the bitmaps sent
  // The picture time includes opening the input and finding the version, since the clock starts
  // before both.
  double seconds = 0, pictureSeconds = 0;
};

// 1 or 2, from the signature at the picture's start.
int PictureVersion(HostFile *file, int32_t fileId) {
  if (fileId == PF_FILE_PICT_V1) return 1;
  if (fileId == PF_FILE_PICT_V2) return 2;
  uint8_t head[12] = {};
  uint32_t got = 0;
  // The signature lies behind a two-byte size and an eight-byte frame, at bytes 10 and 11, so 12
  // bytes are needed. A failed or short read answers 0.
  if (file->seek(file, PF_SEEK_SET, 0) != 0 || file->read(file, head, sizeof head, &got) != 0 || got < 12) return 0;
  // The picture run uses the same file object, so the position is put back.
  file->seek(file, PF_SEEK_SET, 0);
  // Only the pair 0x11 0x01 means version 1; any other pair is answered as 2, not as an error.
  return head[10] == 0x11 && head[11] == 0x01 ? 1 : 2;
}

// Every early return leaves ok false with error set. Trouble in an embedded object is kept in that
// object's entry and does not fail the picture.
PictureInfo ReadInfo(std::shared_ptr<pfhost::FilterApi> api, const std::string &path) {
  using Clock = std::chrono::steady_clock;
  PictureInfo info;
  info.path = path;
  auto started = Clock::now();
  InputPicture input;
  if (!OpenInputPicture(path, "auto", &input, &info.error)) return info;
  info.fileId = input.fileId;
  info.bytes = input.size;
  if (input.fileId == PF_FILE_BITMAP) {
    info.error = path + ": not a picture (no QuickDraw version 1 or 2 signature at byte 10, 522 or 650)";
    return info;
  }
  info.version = PictureVersion(input.disk->file(), input.fileId);

  InfoSink sink;
  pfhost::RunOptions options;
  options.fileId = input.fileId;
  options.inputSize = input.size;
  pfhost::RunResult result = pfhost::RunDocument(api, input.disk->file(), &sink, options);
  // Taken before the embedded objects are read, so their cost shows only in the total.
  info.pictureSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  switch (result.end) {
  case pfhost::RunEnd::OpenRefused:
    info.error = path + ": not a picture (the filter's open answered " + std::to_string(result.openResult) + ")";
    return info;
  case pfhost::RunEnd::NoMemory: info.error = path + ": out of memory"; return info;
  case pfhost::RunEnd::CallLimit:
    info.error = path + ": stopped after " + std::to_string(result.calls) + " reads without reaching the end";
    return info;
  // Any other end counts as a picture that was read; a new failing RunEnd value needs a case
  // above.
  default: break;
  }
  info.header = sink.header;
  info.objects = sink.objects;
  info.textRuns = sink.textRuns;
  info.aborts = sink.abortCount;
  info.fontTable = sink.fontTable;
  for (uint32_t id : sink.fontsUsed) {
    auto name = sink.fontTable.find(id);
    // A font that the text uses but the table does not name is shown by number, such as "#291".
    info.fontsUsed.push_back(name != sink.fontTable.end() ? name->second : "#" + std::to_string(id));
  }

  for (const pfhost::EmbeddedObject &object : pfhost::CollectEmbeddedObjects(sink.embedEvents)) {
    ObjectInfo o;
    o.object = object;
    if (object.IsQuickTime()) {
      pfhost::QuickTimeImageInfo qt;
      o.ok = pfhost::ReadQuickTimeDescription(input.disk->file(), object.start, object.length, &qt, &o.error);
      o.width = qt.width;
      o.height = qt.height;
      o.bitsPerPixel = qt.depth;
      o.kind = qt.codec;
      o.codec = qt.Summary();
    } else {
      CountingRows rows;
      o.ok = pfhost::StreamEmbeddedBitmap(api, input.disk->file(), object.start, object.length, &rows, &o.error);
      o.width = rows.bitmap.width;
      o.height = rows.bitmap.height;
      o.bitsPerPixel = rows.bitmap.bitsPerPixel;
      o.kind = FormName(rows.bitmap.form);
      o.rows = rows.rows;
      // Rows that arrived before a failure are still counted, as are the aborts below.
      info.rowBytes += rows.bytes;
      info.aborts += rows.aborts;
    }
    info.embedded.push_back(o);
  }
  info.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  info.ok = true;
  return info;
}


// QuickTime is tested first, then pattern, and the rest are bitmaps. PrintText counts in the same
// order, so a new class has to be added in both places.
const char *ObjectClass(const pfhost::EmbeddedObject &o) {
  return o.IsQuickTime() ? "quicktime" : o.IsPattern() ? "pattern" : "bitmap";
}

void PrintText(const PictureInfo &p) {
  const DrawingHeaderRecord &h = p.header;
  std::printf("%s\n", p.path.c_str());
  std::printf("  version %d (file ID %d), %" PRIu64 " bytes\n", p.version, p.fileId, p.bytes);
  std::printf("  frame %d %d %d %d (%d x %d), %d x %d dpi\n", h.frameLeft, h.frameTop, h.frameRight, h.frameBottom,
              h.frameRight - h.frameLeft, h.frameBottom - h.frameTop, h.unitsPerInchX, h.unitsPerInchY);
  std::printf("  objects %" PRIu64 ", text runs %" PRIu64 "\n", p.objects, p.textRuns);
  std::string used;
  for (const std::string &f : p.fontsUsed) used += (used.empty() ? "" : ", ") + f;
  std::printf("  fonts %zu in the table%s%s\n", p.fontTable.size(), used.empty() ? "" : "; used: ", used.c_str());
  size_t counts[3] = {};
  // Slots 0, 1 and 2 are bitmaps, patterns and QuickTime images, in the order printed below.
  for (const ObjectInfo &o : p.embedded) counts[o.object.IsQuickTime() ? 2 : o.object.IsPattern() ? 1 : 0]++;
  std::printf("  bitmaps %zu, pixel patterns %zu, QuickTime images %zu\n", counts[0], counts[1], counts[2]);
  for (const ObjectInfo &o : p.embedded) {
    std::printf("    #%u %s ", o.object.index, ObjectClass(o.object));
    if (!o.ok) std::printf("unreadable: %s\n", o.error.c_str());
    else if (o.object.IsQuickTime()) std::printf("%s\n", o.codec.c_str());
    else std::printf("%dx%d %s, %d bits a pixel\n", o.width, o.height, o.kind.c_str(), o.bitsPerPixel);
  }
  // Printed only when there were any, while the JSON output carries the count even when it is 0.
  if (p.aborts) std::printf("  reads past the end of the data %" PRIu64 "\n", p.aborts);
  std::printf("  time %.3f ms (picture %.3f ms)\n", p.seconds * 1e3, p.pictureSeconds * 1e3);
}

std::string Json(const PictureInfo &p) {
  const DrawingHeaderRecord &h = p.header;
  // Only numbers pass through this buffer, because snprintf cuts off what does not fit. Paths,
  // names and messages can have any length and are appended to the string directly.
  char buffer[256];
  std::string out = "{\"file\":" + pfhost::JsonQuoted(p.path);
  std::snprintf(buffer, sizeof buffer,
                ",\"fileId\":%d,\"version\":%d,\"bytes\":%" PRIu64
                ",\"frame\":{\"left\":%d,\"top\":%d,\"right\":%d,\"bottom\":%d},\"resolution\":{\"x\":%d,\"y\":%d}",
                p.fileId, p.version, p.bytes, h.frameLeft, h.frameTop, h.frameRight, h.frameBottom, h.unitsPerInchX,
                h.unitsPerInchY);
  out += buffer;
  std::snprintf(buffer, sizeof buffer, ",\"objects\":%" PRIu64 ",\"textRuns\":%" PRIu64 ",\"aborts\":%" PRIu64,
                p.objects, p.textRuns, p.aborts);
  out += buffer;
  out += ",\"fonts\":{\"table\":[";
  bool first = true;
  for (const auto &[id, name] : p.fontTable) {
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
    // An unreadable object is closed here with its error, so readers of the JSON find no size or
    // kind in it.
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
  std::snprintf(buffer, sizeof buffer, "],\"rowBytes\":%" PRIu64 ",\"seconds\":%.6f,\"pictureSeconds\":%.6f}",
                p.rowBytes, p.seconds, p.pictureSeconds);
  return out + buffer;
}

} // namespace

int InfoCommand(int argc, char **argv) {
  bool json = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(kInfoHelp, stdout);
      return 0;
    }
    if (!std::strcmp(arg, "--json")) json = true;
    else if (arg[0] == '-' && arg[1] != '\0') return UsageError("info", std::string("unknown option ") + arg, kInfoHelp);
    else paths.push_back(arg);
  }
  if (paths.empty()) return UsageError("info", "no FILE given", kInfoHelp);
  UseDrawingExtensions(PF_EXT_ALL);
  std::string error;
  // One loaded filter serves all paths. It is loaded before the opening bracket is printed, so a
  // failure here leaves no half-written array.
  auto api = LoadFilterOrExplain(&error);
  if (!api) {
    Complain("info", error);
    return kExitFailed;
  }
  int failures = 0;
  if (json) std::printf("[");
  // Tracks printed objects, not the position in the list: when the first FILE fails, the second
  // must still go out without a leading comma.
  bool firstJson = true;
  for (const std::string &path : paths) {
    PictureInfo info = ReadInfo(api, path);
    if (!info.ok) {
      Complain("info", info.error);
      failures++;
      continue;
    }
    if (json) {
      std::printf("%s\n%s", firstJson ? "" : ",", Json(info).c_str());
      firstJson = false;
    } else {
      PrintText(info);
    }
  }
  // If every FILE failed, this still closes a valid, empty array.
  if (json) std::printf("\n]\n");
  // Output that could not be written fails the command even when all the files were read.
  if (!StandardOutputWritten("info")) return kExitFailed;
  return failures == 0 ? kExitConverted : kExitFailed;
}
