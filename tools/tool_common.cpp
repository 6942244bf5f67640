/*
 * Carries a pictconv command from its arguments to an opened picture and a loaded filter, with
 * helpers for paths, numbers and output errors. A command parses its arguments first and goes on
 * only when the parser answers -1; any other answer is its exit status. It then opens the input,
 * which settles the file ID, and asks for the filter, which is shared by the whole process.
 * Opening and loading hand their error text back to the caller, while usage and output errors are
 * printed here.
 */
#include "tool_common.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pictfilter/kelvutil.h"

bool OpenInputPicture(const std::string &path, const std::string &type, InputPicture *input, std::string *error) {
  input->path = path;
  input->disk = pfhost::DiskFile::Open(path, error);
  if (!input->disk) return false;
  input->size = input->disk->Size();
  if (type == "auto") {
    input->fileId = pfhost::DetectFileId(input->disk->file());
    if (input->fileId == 0) {
      *error = path + ": not a QuickDraw picture (no version 1 or 2 signature at byte 10, 522 or 650)";
      return false;
    }
    return true;
  }
  // Only the listed numbers pass this test, so std::stoi cannot throw on what the user typed.
  if (type != "auto" && KnownFileType(type)) {
    input->fileId = std::stoi(type);
    return true;
  }
  *error = "unknown --type '" + type + "' (use auto, 1510, 1506, 5004 or 5015)";
  return false;
}

bool ParseMaxPixels(const std::string &text, uint64_t *maxPixels) {
  // At most 14 digits keeps n far below the 64-bit limit while it is summed, so the range check
  // below sees the true value. The largest accepted number, 2^40 or 1099511627776, has 13 digits.
  if (text.empty() || text.size() > 14) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n < 1 || n > (uint64_t{1} << 40)) return false;
  *maxPixels = n;
  return true;
}

std::shared_ptr<pfhost::FilterApi> LoadFilterOrExplain(std::string *error) {
  static std::mutex lock;
  static std::shared_ptr<pfhost::FilterApi> api;
  std::lock_guard<std::mutex> hold(lock);
  // A failed load leaves api null, so the next call tries again. The lock is held through the
  // load, so two threads cannot both start one.
  if (!api) api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), error);
  return api;
}

void UseDrawingExtensions(uint32_t mask) { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, mask); }

bool KnownFileType(const std::string &type) {
  return type == "auto" || type == "1510" || type == "1506" || type == "5004" || type == "5015";
}

bool StandardOutputWritten(const char *command, int firstError) {
  // Cleared so that a stale errno is not reported. If the stream's error flag was set by an
  // earlier write and the flush sets no errno, EIO stands in; firstError takes precedence over
  // both.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !firstError) return true;
  int reason = firstError ? firstError : errno ? errno : EIO;
  std::fprintf(stderr, "pictconv %s: standard output: write failed: %s\n", command, std::strerror(reason));
  return false;
}

int UsageError(const char *command, const std::string &message, const char *help) {
  std::fprintf(stderr, "pictconv %s: %s\n\n%s", command, message.c_str(), help);
  return 2;
}

std::string FileStem(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A leading dot is not an extension: "a/b.tar.gz" gives "b.tar", ".pict" stays whole, and "dir/"
  // ends up as "picture".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "picture" : base;
}

// Compares device and inode, so links and different spellings of one path match. A path that
// cannot be read, such as an output not yet created, counts as different.
bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int ParseOneFileArguments(int argc, char **argv, const char *command, const char *help, OneFileArguments *args,
                          const std::function<int(int *index)> &own) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(help, stdout);
      return 0;
    }
    // The command's own options come before the shared ones. own answers 0 for an argument it does
    // not know and 1 for one it took, moving the index if it also used a value; anything else ends
    // parsing as the exit status.
    if (int taken = own(&i); taken != 0) {
      if (taken == 1) continue;
      return taken;
    }
    if (!std::strcmp(arg, "--type")) {
      if (++i >= argc) return UsageError(command, "--type needs a value", help);
      args->type = argv[i];
    } else if (!std::strncmp(arg, "--type=", 7)) {
      args->type = arg + 7;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(command, std::string("unknown option ") + arg, help);
    } else if (args->path.empty()) {
      // A lone "-" also arrives here and is taken as a path.
      args->path = arg;
    } else {
      return UsageError(command, std::string(command) + " takes one FILE", help);
    }
  }
  if (args->path.empty()) return UsageError(command, "no FILE given", help);
  if (!KnownFileType(args->type))
    return UsageError(command, "unknown --type '" + args->type + "' (use auto, 1510, 1506, 5004 or 5015)", help);
  return -1;
}
