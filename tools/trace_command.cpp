// pictconv trace: one line per host routine call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pfhost.h"
#include "pictconv.h"
#include "tool_common.h"

namespace {

const char kTraceHelp[] =
    "usage: pictconv trace FILE [--type auto|1510|1506|5004|5015] [--json] [--extended]\n"
    "\n"
    "Reads FILE through the filter and prints one line per host routine call:\n"
    "the routine's name, its arguments, and the record behind a pointer as\n"
    "{field=value ...}. Colours print as 0x00BBGGRR, embedding tags and\n"
    "character-set codes in hex, other integers in decimal; a SoBreak line ends\n"
    "with the host's answer.\n"
    "\n"
    "  --type T   the file ID to open FILE as; 'auto' (the default) picks it from\n"
    "             the picture signature: behind a 512-byte header (1510 or 1506),\n"
    "             behind a further 128-byte prefix (1506), or with no header (5004).\n"
    "             5015 reads FILE as one bitmap record.\n"
    "  --json     one JSON object per line instead of text\n"
    "  --extended read with every drawing extension the filter offers (the\n"
    "             extended-drawing option set to all its bits); without it the\n"
    "             trace shows the filter's reference behaviour\n";

} // namespace

// Returns 2 for bad usage, 1 when the input, the filter or the run fails, and 0 otherwise. Trace
// lines go to stdout and messages to stderr, so the trace can be piped on by itself.
int TraceCommand(int argc, char **argv) {
  bool json = false;
  bool extended = false;
  OneFileArguments args;
  // The callback claims the two flags only this command has; its 0 leaves --type and FILE to the
  // shared parser.
  int status = ParseOneFileArguments(argc, argv, "trace", kTraceHelp, &args, [&](int *i) {
    if (std::strcmp(argv[*i], "--json") == 0) json = true;
    else if (std::strcmp(argv[*i], "--extended") == 0) extended = true;
    else return 0;
    return 1;
  });
  // Help (0) and usage errors (2) stop here; -1 means the arguments are complete.
  if (status >= 0) return status;
  // Set even when the mask is 0, because an earlier picture read in the same process may have left
  // extensions on.
  UseDrawingExtensions(extended ? PF_EXT_ALL : 0);
  const std::string &path = args.path;

  std::string error;
  InputPicture input;
  if (!OpenInputPicture(path, args.type, &input, &error)) {
    std::fprintf(stderr, "pictconv: %s\n", error.c_str());
    return 1;
  }
  auto api = LoadFilterOrExplain(&error);
  if (!api) {
    std::fprintf(stderr, "pictconv: %s\n", error.c_str());
    return 1;
  }
  pfhost::Recorder recorder;
  // Each event is printed from the callback as it arrives, and nothing below reads events back
  // from the recorder.
  recorder.keepEvents = false;
  recorder.onEvent = [json](const pfhost::Event &e) {
    std::string line = json ? e.Json() : e.Line();
    // Written by length, so a zero byte inside the text would not cut the line short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  };
  pfhost::RunOptions options;
  options.fileId = input.fileId;
  options.inputSize = input.size;
  pfhost::RunResult result = pfhost::RunDocument(api, input.disk->file(), &recorder, options);
  // Pushes the buffered trace out before any message below, so the two keep their order when both
  // streams go to one place.
  std::fflush(stdout);
  if (result.end == pfhost::RunEnd::OpenRefused) {
    std::fprintf(stderr, "pictconv: %s: not a picture of type %d (the filter's open answered %d)\n",
                 path.c_str(), input.fileId, result.openResult);
    return 1;
  }
  if (result.end == pfhost::RunEnd::NoMemory) {
    std::fprintf(stderr, "pictconv: %s: out of memory\n", path.c_str());
    return 1;
  }
  // The lines printed up to the limit stay in the output; only the status and the message tell
  // that the trace is incomplete.
  if (result.end == pfhost::RunEnd::CallLimit) {
    std::fprintf(stderr, "pictconv: %s: stopped after %u calls without reaching the end\n", path.c_str(),
                 result.calls);
    return 1;
  }
  // Data that ends before the picture's end opcode also comes here, so a truncated picture still
  // gives status 0.
  return 0;
}
