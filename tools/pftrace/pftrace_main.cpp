// pftrace: the trace of a picture, as `pictconv trace` prints it, from a
// program that needs only the filter and the host library (no renderer),
// for systems where pictconv is not built.
//   pftrace [--extended] [--json] [--no-rows] [--offset N] FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"
#include "pfhost.h"
#include "pictfilter/kelvutil.h"

namespace {

const char kUsage[] =
    "usage: pftrace [--extended] [--json] [--no-rows] [--offset N] FILE\n"
    "\n"
    "Reads FILE through the filter and prints one line per host routine call,\n"
    "as `pictconv trace` does; the file ID comes from the picture signature.\n"
    "  --extended  read with every drawing extension\n"
    "  --json      one JSON object per line\n"
    "  --no-rows   print each scan line as its length only\n"
    "  --offset N  the picture begins at byte N of FILE (it may lie anywhere\n"
    "              in a file of any size)\n"
    "Exit status: 0 when the whole trace was written, 1 when FILE could not be\n"
    "read or the output could not be written, 2 for a usage error.\n";

// Returns 1 so that a caller can write `return Fail(...)`; usage errors don't come through here,
// because they print the usage text and exit with 2.
int Fail(const std::string &message) {
  std::fprintf(stderr, "pftrace: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  pfhost::TraceOptions options;
  bool extended = false;
  const char *path = nullptr;
  uint64_t offset = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--extended") == 0) extended = true;
    else if (std::strcmp(argv[i], "--offset") == 0 && i + 1 < argc) {
      char *end = nullptr;
      errno = 0;
      // The increment consumes the value, so the loop doesn't take it for FILE. errno is cleared
      // first because strtoull sets it on overflow but leaves it alone on success.
      offset = std::strtoull(argv[++i], &end, 10);
      // Each test catches a different bad value: errno a number beyond 64 bits, *end trailing text
      // such as the k of "12k", the minus sign a value like "-1" that strtoull would wrap to
      // 2^64-1, and the last one an empty argument, which converts to 0 with nothing left over.
      if (errno || !end || *end || argv[i][0] == '-' || !argv[i][0]) {
        std::fprintf(stderr, "pftrace: --offset takes a byte count, not '%s'\n\n%s", argv[i], kUsage);
        return 2;
      }
    }
    else if (std::strcmp(argv[i], "--json") == 0) options.json = true;
    else if (std::strcmp(argv[i], "--no-rows") == 0) options.noRows = true;
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' || path) {
      // Also reached by a second FILE and by --offset as the last argument, since that branch
      // needs a value after it.
      std::fprintf(stderr, "pftrace: unexpected argument '%s'\n\n%s", argv[i], kUsage);
      return 2;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    std::fprintf(stderr, "pftrace: no FILE given\n\n%s", kUsage);
    return 2;
  }
  pfhost::os::UseBinaryStandardOutput();
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  // Set in both cases, so a run without --extended asks for no extensions explicitly.
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, extended ? PF_EXT_ALL : 0);

  std::string error;
  auto disk = pfhost::DiskFile::Open(path, &error);
  if (!disk) return Fail(error);
  uint64_t size = disk->Size();
  // Keeps the unsigned size - offset below from wrapping: with 100 bytes and offset 120 it would
  // come out near 2^64. An offset equal to the size passes and leaves an empty range.
  if (offset > size) return Fail(std::string(path) + ": the file ends before byte " + std::to_string(offset));
  // Works on the file that disk holds, so disk has to stay alive as long as picture is used.
  pfhost::RangeFile picture(disk->file(), offset, size - offset);
  options.fileId = pfhost::DetectFileId(picture.file());
  if (options.fileId == 0)
    return Fail(std::string(path) + ": not a QuickDraw picture (no version 1 or 2 signature at byte 10, 522 or 650)");
  options.inputSize = size - offset;
  auto api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
  if (!api) return Fail(error);

  int writeErrno = 0;
  pfhost::RunResult result = pfhost::WriteTrace(api, picture.file(), options, stdout, &writeErrno);
  // Output is buffered, so a full disk may show only at this flush. The check comes before the
  // run's own result, so a write failure is the one reported; EIO stands in when the trace
  // recorded no error number.
  if (std::fflush(stdout) != 0 || writeErrno)
    return Fail(std::string("standard output: write failed: ") + std::strerror(writeErrno ? writeErrno : EIO));
  std::string reason = pfhost::RunFailureReason(result);
  return reason.empty() ? 0 : Fail(std::string(path) + ": " + reason);
}
