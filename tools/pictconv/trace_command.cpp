// pictconv trace: one line per host routine call.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pictconv.h"
#include "pictfilter/pictfilter.h"
#include "pictfilter/pictrender.h"
#include "tool_common.h"

namespace {

// Runs the trace command from argument parsing to exit status. The parsed FILE is opened and given
// a file ID, its descriptor is handed to the render library, and the library passes the trace in
// pieces to a callback that writes them to standard output. A write error travels back through an
// int that the callback and the command share, so that a failed output and an unreadable picture
// are reported separately.
const char kTraceHelp[] =
    "usage: pictconv trace FILE [--type auto|1510|1506|5004|5015] [--json] [--extended] [--no-rows]\n"
    "                     [--max-input BYTES]\n"
    "\n"
    "Reads FILE through the filter and prints one line per host routine call:\n"
    "the routine's name, its arguments, and the record behind a pointer as\n"
    "{field=value ...}. Colours print as 0x00BBGGRR, embedding tags and\n"
    "character-set codes in hex, other integers in decimal; a SoBreak line ends\n"
    "with the host's answer. FILE '-' reads standard input.\n"
    "\n"
    "  --type T   the file ID to open FILE as; 'auto' (the default) picks it from\n"
    "             the picture signature: behind a 512-byte header (1510 or 1506),\n"
    "             behind a further 128-byte prefix (1506), or with no header (5004).\n"
    "             5015 reads FILE as one bitmap record.\n"
    "  --json     one JSON object per line instead of text\n"
    "  --extended read with every drawing extension the filter offers (the\n"
    "             extended-drawing option set to all its bits); without it the\n"
    "             trace shows the filter's reference behaviour\n"
    "  --no-rows  print each scan line as its length only ({length=N})\n"
    "  --max-input BYTES\n"
    "             read at most BYTES from standard input (default 2G; K, M, G\n"
    "             or T for KiB..TiB); it is kept in the temporary folder and\n"
    "             what that cannot take is refused\n"
    "\n"
    "A trace is as long as the picture's data makes it: every scan line of a\n"
    "bitmap record (--type 5015) is printed in hex, and a short record may\n"
    "declare many long rows; --no-rows keeps such a trace small.\n"
    "Exit status: 0 when the whole trace was written, 1 when FILE could not be\n"
    "read or the output could not be written, 2 for a usage error.\n";

} // namespace

// Writes the trace's lines to standard output; the first write error is kept.
int WriteOut(void *closure, const uint8_t *data, size_t length) {
  // With an item size of 1, fwrite returns a byte count, so any short write shows as a mismatch
  // and an empty piece counts as written. errno is saved at once, before another call can change
  // it.
  if (std::fwrite(data, 1, length, stdout) == length) return 0;
  *static_cast<int *>(closure) = errno;
  return 1;
}

int TraceCommand(int argc, char **argv) {
  bool json = false;
  bool extended = false;
  bool noRows = false;
  OneFileArguments args;
  // The lambda sees each option before the shared parser does: 1 claims it, 0 leaves it to the
  // parser. These flags take no value, so the index stays where it is.
  int status = ParseOneFileArguments(argc, argv, "trace", kTraceHelp, &args, [&](int *i) {
    if (std::strcmp(argv[*i], "--json") == 0) json = true;
    else if (std::strcmp(argv[*i], "--extended") == 0) extended = true;
    else if (std::strcmp(argv[*i], "--no-rows") == 0) noRows = true;
    else return 0;
    return 1;
  });
  // Only -1 means go on; a status of 0 also ends the command here.
  if (status >= 0) return status;
  const std::string &path = args.path;

  std::string error;
  InputPicture input;
  if (!OpenInputPicture(path, args.type, &input, &error)) {
    Complain("trace", error);
    return kExitFailed;
  }
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = extended ? PF_EXT_ALL : 0;
  options.file_type = input.fileId;
  // Read after the arguments are parsed, so that a --max-input on the command line is already in
  // force.
  options.max_input = StandardInputLimit();
  pictrender_document *doc = nullptr;
  char *message = nullptr;
  // The descriptor still belongs to input, which outlives doc on every path below.
  pictrender_status opened = pictrender_open_fd(input.file->fd(), path.c_str(), &options, &doc, &message);
  if (opened != PICTRENDER_OK) {
    Complain("trace", message ? message : pictrender_status_text(opened));
    pictrender_free(message);
    return kExitFailed;
  }
  int writeErrno = 0;
  // The flags combine: --json with --no-rows sets both bits, neither gives 0, plain text with full
  // rows.
  pictrender_status traced = pictrender_trace(doc, (json ? PICTRENDER_TRACE_JSON : 0) | (noRows ? PICTRENDER_TRACE_NO_ROWS : 0),
                                              WriteOut, &writeErrno);
  // Copied into a string while doc is still open, because it is printed only after the close.
  std::string reason = traced == PICTRENDER_OK ? "" : pictrender_error(doc);
  pictrender_close(doc);
  // The output check comes first so that it runs, and flushes, even when the trace failed. A write
  // failure ends here without the picture being blamed for it.
  if (!StandardOutputWritten("trace", writeErrno) || traced == PICTRENDER_ERROR_WRITE) return kExitFailed;
  if (traced != PICTRENDER_OK) {
    Complain("trace", reason);
    return kExitFailed;
  }
  return kExitConverted;
}
