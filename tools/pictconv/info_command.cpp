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
    "A FILE '-' reads standard input.\n"
    "\n"
    "  --json     one JSON array with an object per FILE\n"
    "  --max-input BYTES\n"
    "             read at most BYTES from standard input (default 2G; K, M, G\n"
    "             or T for KiB..TiB); it is kept in the temporary folder and\n"
    "             what that cannot take is refused\n"
    "\n"
    "Exit status: 0 when every FILE was read, 1 when one could not be, 2 for\n"
    "a usage error.\n";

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
    pictrender_document *doc = pictconv::OpenDocument(path, options, &error);
    char *report = nullptr;
    if (doc && (json ? pictrender_info_json(doc, &report) : pictrender_info_text(doc, &report)) != PICTRENDER_OK)
      error = pictrender_error(doc);
    pictrender_close(doc);
    if (!report) {
      Complain("info", error);
      failures++;
      continue;
    }
    if (json) {
      std::printf("%s\n%s", firstJson ? "" : ",", report);
      firstJson = false;
    } else {
      std::fputs(report, stdout);
    }
    pictrender_free(report);
  }
  if (json) std::printf("\n]\n");
  if (!StandardOutputWritten("info")) return kExitFailed;
  return failures == 0 ? kExitConverted : kExitFailed;
}
