// pictconv's command table and its help.
#include <cstdio>
#include <cstring>
#include <string>

#include "pictconv.h"
#include "pictfilter/pictrender.h"
#include "tool_common.h"

namespace {

// `run` gets the command's own name as argv[0], so its options start at index 1, and what it
// returns becomes the exit status.
struct Command {
  const char *name;
  int (*run)(int argc, char **argv);
  const char *summary;
};

// Help and dispatch both walk this table, so a row here is enough to list a command and make it
// run.
const Command kCommands[] = {
    {"trace", TraceCommand, "print every host routine call the filter makes for a picture"},
    {"render", RenderCommand, "paint pictures to PNG, SVG or PDF"},
    {"bitmaps", BitmapsCommand, "write each embedded bitmap and pixel pattern of a picture as PNG"},
    {"info", InfoCommand, "say what pictures hold: frame, objects, text, bitmaps, fonts, and the time taken"},
};

void PrintUsage(FILE *to) {
  std::fprintf(to, "usage: pictconv COMMAND [OPTIONS] FILE...\n\ncommands:\n");
  for (const Command &c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(to, "\n'pictconv COMMAND --help' describes a command's options;\n"
                  "'pictconv --version' (or -V) prints the version and the filter library in use.\n");
}

#ifndef PF_VERSION
#define PF_VERSION "unknown"
#endif

// The version, and the filter library this pictconv loads (or why it cannot).
int PrintVersion() {
  std::printf("pictconv %s\n", PF_VERSION);
  // Left null by a failed call, this is replaced by the status's own text in the message.
  char *text = nullptr;
  pictrender_status status = pictrender_filter_library(&text);
  if (status == PICTRENDER_OK)
    std::printf("filter library: %s\n", text);
  else
    std::printf("filter library: none loadable (%s)\n", text ? text : pictrender_status_text(status));
  pictrender_free(text);
  return 0;
}

} // namespace

int PictconvMain(int argc, char **argv) {
  // A missing command is a usage error, with the help on stderr and status 2; help that was asked
  // for goes to stdout with status 0.
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintUsage(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-V")) return PrintVersion();
  // `pictconv info a.pct` arrives with argc 3 and calls InfoCommand with argc 2 and argv {"info",
  // "a.pct"}.
  for (const Command &c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "pictconv: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
