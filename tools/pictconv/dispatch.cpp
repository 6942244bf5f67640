// pictconv's command table and its help.
#include <cstdio>
#include <cstring>
#include <string>

#include "pfhost.h"
#include "pictconv.h"
#include "pictfilter/kelvutil.h"
#include "tool_common.h"

namespace {

struct Command {
  const char *name;
  int (*run)(int argc, char **argv);
  const char *summary;
};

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
  std::string error;
  auto api = LoadFilterOrExplain(&error);
  if (api)
    std::printf("filter library: %s\n", api->path.c_str());
  else
    std::printf("filter library: none loadable (%s)\n", error.c_str());
  return 0;
}

} // namespace

int PictconvMain(int argc, char **argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintUsage(stdout);
    return 0;
  }
  // The filter's reader takes its buffer size from option 112; the default
  // is small, and every refill costs a seek check and a read.
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  if (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-V")) return PrintVersion();
  for (const Command &c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "pictconv: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
