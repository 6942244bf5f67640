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

#include "batch_io.h"
#include "pictconv.h"
#include "pictfilter/pictrender.h"
#include "render_job.h"
#include "tool_common.h"

namespace {

const char kInfoHelp[] =
    "usage: pictconv info FILE... [--json] [--max-input BYTES]\n"
    "\n"
    "Reads each FILE through the filter, and each of its embedded bitmaps\n"
    "through a second filter instance, and prints what it holds: picture\n"
    "version and file ID, frame and resolution, the number of drawing objects\n"
    "(a polygon counts once; text runs are counted apart), each bitmap and pixel pattern with its size and bits per\n"
    "pixel, each QuickTime image with its codec, the fonts of the font table\n"
    "and those the text uses, the reads past the end of the data, and the time\n"
    "the reading took. Nothing is drawn or kept, so the time is the filter's.\n"
    "A FILE '-' reads standard input. A container of PICT resources (a resource\n"
    "fork, a MacBinary, AppleSingle or AppleDouble file) is listed resource by\n"
    "resource, each with its type, id, name and size, and each PICT resource\n"
    "with what its picture holds.\n"
    "\n"
    "  --json     one JSON array with an object per FILE\n"
    "  --max-input BYTES\n"
    "             read at most BYTES from standard input (default 2G; K, M, G\n"
    "             or T for KiB..TiB); it is kept in the temporary folder and\n"
    "             what that cannot take is refused\n"
    "\n"
    "Exit status: 0 when every FILE was read, 1 when one could not be, 2 for\n"
    "a usage error.\n";

// Lists a container's resources, each PICT resource with its picture's
// report; false when the map or a picture could not be read (said on
// stderr too).
bool ReportContainer(const std::string &path, pictrender_container *c, const pictrender_options &options, bool json,
                     std::string *report) {
  bool whole = true;
  // A fault in the container does not end the listing: it is complained about and put in the JSON
  // header, and the resources that can still be counted are listed after it.
  std::string fault = pictrender_container_error(c);
  if (!fault.empty()) {
    Complain("info", fault);
    whole = false;
  }
  size_t count = pictrender_container_count(c);
  const char *kind = pictrender_container_kind_text(pictrender_container_kind_of(c));
  if (json) {
    *report = "{\"file\":" + pictconv::JsonText(path) + ",\"container\":" + pictconv::JsonText(kind) +
              ",\"error\":" + (fault.empty() ? std::string("null") : pictconv::JsonText(fault)) + ",\"resources\":[";
  } else {
    *report = path + ": " + kind + ", " + std::to_string(count) + (count == 1 ? " resource\n" : " resources\n");
  }
  for (size_t i = 0; i < count; ++i) {
    pictrender_resource r{};
    if (pictrender_container_resource(c, i, &r) != PICTRENDER_OK) continue;
    // Starts as the resource's own error. For a resource that is not a PICT this is only shown in
    // the report; it is neither complained about nor makes the result false.
    std::string picture, error = r.error ? r.error : "";
    if (r.type == PICTRENDER_RESOURCE_PICT) {
      pictrender_document *doc = nullptr;
      char *message = nullptr;
      char *text = nullptr;
      // Three outcomes: the picture does not open, it opens but cannot be reported on, or its
      // report is copied into `picture`. The first two set `error` and leave `picture` empty.
      if (pictrender_container_open_resource(c, i, &options, &doc, &message) != PICTRENDER_OK) {
        error = message ? message : "unreadable";
      } else if ((json ? pictrender_info_json(doc, &text) : pictrender_info_text(doc, &text)) != PICTRENDER_OK) {
        error = pictrender_error(doc);
      } else {
        picture = text;
      }
      // `error` and `picture` are strings with copies of their own, so the buffers and the
      // document can go here, whichever branch was taken.
      pictrender_free(message);
      pictrender_free(text);
      pictrender_close(doc);
      if (!error.empty()) {
        // The library's message may already begin with the path and PICT id; the prefix is added
        // only when it does not, so that stderr never names the resource twice.
        std::string prefix = path + " (PICT " + std::to_string(r.id) + "): ";
        Complain("info", error.compare(0, prefix.size(), prefix) == 0 ? error : prefix + error);
        whole = false;
      }
    }
    // `picture` goes in as it is, because pictrender_info_json already made it JSON; quoting it
    // would turn the object into a string. The other texts pass through JsonText.
    if (json) {
      *report += std::string(i ? "," : "") + "{\"type\":" + pictconv::JsonText(r.type_text) +
                 ",\"id\":" + std::to_string(r.id) + ",\"name\":" + pictconv::JsonText(r.name) +
                 ",\"bytes\":" + std::to_string(r.length) +
                 ",\"picture\":" + (picture.empty() ? std::string("null") : picture) +
                 ",\"error\":" + (error.empty() ? std::string("null") : pictconv::JsonText(error)) + "}";
      continue;
    }
    *report += std::string("  ") + r.type_text + " " + std::to_string(r.id);
    if (*r.name) *report += " \"" + std::string(r.name) + "\"";
    *report += error.empty() ? ", " + std::to_string(r.length) + " bytes\n" : ": " + error + "\n";
    // The picture's report, without its first line (its name), below.
    size_t from = picture.find('\n');
    // `at` is the newline before the line being copied, and `next - at` takes in the line's own
    // newline. For "a: x\n  v2\n", `at` is 4 and `next` is 9, so the five characters "  v2\n" are
    // added behind two more spaces; then at + 1 equals the size, 10, and the loop ends. An empty
    // picture has no newline and adds nothing.
    for (size_t at = from; at != std::string::npos && at + 1 < picture.size();) {
      size_t next = picture.find('\n', at + 1);
      *report += "  " + picture.substr(at + 1, next == std::string::npos ? std::string::npos : next - at);
      at = next;
    }
  }
  if (json) *report += "]}";
  return whole;
}

} // namespace

// Arguments are all parsed before any file is read, so a usage error prints no partial report.
// Each path is then tried as a container and, failing that, as a single picture; one that cannot
// be read is counted and the rest still run.
int InfoCommand(int argc, char **argv) {
  bool json = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(kInfoHelp, stdout);
      return 0;
    }
    // A negative result means the argument is not --max-input, and the other tests follow. Zero
    // means it was taken, and a positive value is the exit status to end with. `i` is passed by
    // address so that the option's value can be stepped over. Further down, a lone "-" is kept as
    // a path, since only a dash with something after it counts as an option.
    if (int taken = TakeMaxInput(argc, argv, &i, "info", kInfoHelp); taken >= 0) {
      if (taken > 0) return taken;
    } else if (!std::strcmp(arg, "--json")) json = true;
    else if (arg[0] == '-' && arg[1] != '\0') return UsageError("info", std::string("unknown option ") + arg, kInfoHelp);
    else paths.push_back(arg);
  }
  if (paths.empty()) return UsageError("info", "no FILE given", kInfoHelp);
  pictrender_options options;
  pictrender_options_init(&options);
  options.max_input = StandardInputLimit();
  int failures = 0;
  if (json) std::printf("[");
  bool firstJson = true;
  for (const std::string &path : paths) {
    std::string error;
    pictrender_container *container = pictconv::OpenContainer(path, &error);
    if (container && pictrender_container_kind_of(container) != PICTRENDER_CONTAINER_NONE) {
      std::string listing;
      // A container with faults still has its listing printed, and counts as one failure however
      // many of its pictures failed.
      if (!ReportContainer(path, container, options, json, &listing)) failures++;
      pictrender_container_close(container);
      if (json) {
        std::printf("%s\n%s", firstJson ? "" : ",", listing.c_str());
        firstJson = false;
      } else {
        std::fputs(listing.c_str(), stdout);
      }
      continue;
    }
    // Not a container, or not opened as one: the path is opened afresh as a document, and `error`
    // is handed on to that attempt.
    pictrender_container_close(container);
    pictrender_document *doc = pictconv::OpenDocument(path, options, &error);
    char *report = nullptr;
    if (doc && (json ? pictrender_info_json(doc, &report) : pictrender_info_text(doc, &report)) != PICTRENDER_OK)
      error = pictrender_error(doc);
    // The error text was copied above because it is asked of the document, which ends here.
    pictrender_close(doc);
    // A null report covers both a document that did not open and one that could not be reported
    // on; `error` is what gets printed for either.
    if (!report) {
      Complain("info", error);
      failures++;
      continue;
    }
    if (json) {
      // The comma depends on what was printed, not on the position in `paths`, since a failed file
      // adds no element. If the first of two files fails, the second still comes out without a
      // comma before it.
      std::printf("%s\n%s", firstJson ? "" : ",", report);
      firstJson = false;
    } else {
      std::fputs(report, stdout);
    }
    pictrender_free(report);
  }
  // With no file read the output is "[", a newline and "]", which is still a valid empty array.
  if (json) std::printf("\n]\n");
  // Output that could not be written fails the command even when each file was read.
  if (!StandardOutputWritten("info")) return kExitFailed;
  return failures == 0 ? kExitConverted : kExitFailed;
}
