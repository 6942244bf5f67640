#include "tool_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "pictfilter/kelvutil.h"

void Complain(const char *command, const std::string &file, const std::string &reason) {
  std::fprintf(stderr, "pictconv %s: %s: %s\n", command, file.c_str(), reason.c_str());
}

void Complain(const char *command, const std::string &message) {
  std::fprintf(stderr, "pictconv %s: %s\n", command, message.c_str());
}

namespace {

// Standard input, copied once into an unlinked temporary file: -1 until it
// is read, then the copy's descriptor, or -2 when it could not be made.
std::mutex standardInputLock;
int standardInputCopy = -1;
std::string standardInputError;

int CopyStandardInput(std::string *error) {
  std::lock_guard<std::mutex> hold(standardInputLock);
  if (standardInputCopy == -1) {
    standardInputCopy = -2;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pictconv-stdin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    if (isatty(STDIN_FILENO)) {
      standardInputError = "standard input is a terminal; give a picture through a pipe or a redirection";
    } else if ((fd = mkstemp(name.data())) < 0) {
      standardInputError = std::string("no temporary file for standard input: ") + std::strerror(errno);
    } else {
      unlink(name.data());
      char buffer[65536];
      for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          standardInputError = std::string("cannot read standard input: ") + std::strerror(errno);
          break;
        }
        if (n == 0) {
          standardInputCopy = fd;
          break;
        }
        for (ssize_t done = 0; done < n;) {
          ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            standardInputError = std::string("cannot keep standard input: ") + std::strerror(errno);
            n = -1;
            break;
          }
          done += w;
        }
        if (n < 0) break;
      }
      if (standardInputCopy != fd) close(fd);
    }
  }
  if (standardInputCopy < 0) *error = "-: " + standardInputError;
  return standardInputCopy;
}

} // namespace

std::unique_ptr<pfhost::DiskFile> OpenInputFile(const std::string &path, std::string *error) {
  if (!IsStandardStream(path)) return pfhost::DiskFile::Open(path, error);
  int copy = CopyStandardInput(error);
  if (copy < 0) return nullptr;
  std::string ignored;
  auto file = pfhost::DiskFile::Open("/proc/self/fd/" + std::to_string(copy), &ignored);
  if (!file) *error = "-: cannot read the copy of standard input: " + ignored;
  return file;
}

std::unique_ptr<pfout::OutputFile> OpenOutput(const std::string &path, const pfout::OutputOptions &options,
                                              std::string *error) {
  if (IsStandardStream(path)) return pfout::OutputFile::FromDescriptor(STDOUT_FILENO, "standard output", false, error);
  return pfout::OutputFile::Open(path, options, error);
}

bool MakeFolders(const std::string &dir, std::string *error) {
  struct stat st;
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) {
      if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      *error = dir + ": " + (part == dir ? "not a folder" : part + " is not a folder");
      return false;
    }
    *error = dir + ": cannot create the folder: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OpenInputPicture(const std::string &path, const std::string &type, InputPicture *input, std::string *error) {
  input->path = path;
  input->disk = OpenInputFile(path, error);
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
  if (type != "auto" && KnownFileType(type)) {
    input->fileId = std::stoi(type);
    return true;
  }
  *error = "unknown --type '" + type + "' (use auto, 1510, 1506, 5004 or 5015)";
  return false;
}

bool ParseMaxPixels(const std::string &text, uint64_t *maxPixels) {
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
  if (!api) api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), error);
  return api;
}

void UseDrawingExtensions(uint32_t mask) { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, mask); }

bool KnownFileType(const std::string &type) {
  return type == "auto" || type == "1510" || type == "1506" || type == "5004" || type == "5015";
}

bool StandardOutputWritten(const char *command, int firstError) {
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
  if (IsStandardStream(path)) return "stdin";
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "picture" : base;
}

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
