/*
 * Shared helpers for the pictconv commands: opening inputs and outputs, parsing sizes and command
 * lines, and reporting errors. Inputs that cannot be reread, such as pipes, go through CopyStream,
 * which keeps one temporary copy per path for the whole process; OpenInputFile then gives each
 * caller its own descriptor on that copy. The size limit is a process-wide value, which
 * TakeMaxInput sets while arguments are parsed, so parsing has to come before the first stream is
 * read. Most failures come back as a false, null or negative result with a message that names the
 * file.
 */
#include "tool_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>


void Complain(const char *command, const std::string &file, const std::string &reason) {
  std::fprintf(stderr, "pictconv %s: %s: %s\n", command, file.c_str(), reason.c_str());
}

void Complain(const char *command, const std::string &message) {
  std::fprintf(stderr, "pictconv %s: %s\n", command, message.c_str());
}

namespace {

// Streams (standard input, FIFOs, character devices), each copied once
// into an unlinked temporary file: the copy's descriptor, or -2 with the
// reason when it could not be made.
std::mutex streamLock;
// fd stays -2 unless the whole stream was copied, so a negative value marks a failure whose reason
// is in error.
struct StreamCopy {
  int fd = -2;
  std::string error;
};
// Keyed by the path as given. Failures are kept too, because a partly read stream cannot be
// started again. Successful copies stay open until the process ends.
std::map<std::string, StreamCopy> streamCopies;

uint64_t standardInputLimit = kDefaultMaxInput;

// Room kept free in the temporary folder when a stream is copied.
constexpr uint64_t kSpareRoom = uint64_t{64} << 20;

// Copies `path` ("-": standard input) to its end, once per process.
int CopyStream(const std::string &path, std::string *error) {
  // Held for the whole copy, so a second job asking for the same stream waits and then finds the
  // finished entry instead of reading what is left of it.
  std::lock_guard<std::mutex> hold(streamLock);
  auto known = streamCopies.find(path);
  if (known == streamCopies.end()) {
    StreamCopy &copy = streamCopies[path];
    std::string &why = copy.error;
    bool standard = IsStandardStream(path);
    std::string what = standard ? "standard input" : "the stream";
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = folder + "/pictconv-stdin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // What may be copied: --max-input, and no more than the temporary
    // folder can take while keeping some room.
    uint64_t limit = standardInputLimit;
    bool byRoom = false;
    struct statvfs room {};
    if (statvfs(folder.c_str(), &room) == 0) {
      uint64_t free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
      // With 100 MiB free, 36 MiB may be used; with 64 MiB or less the limit is 0 and any stream
      // with data is refused.
      uint64_t usable = free > kSpareRoom ? free - kSpareRoom : 0;
      if (usable < limit) {
        limit = usable;
        byRoom = true;
      }
    }
    struct stat given {};
    int fd = -1;
    int from = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto tooLarge = [&](uint64_t size) {
      why = byRoom ? what + " (" + std::to_string(size) + " bytes or more) does not fit in " + folder + " (" +
                         std::to_string(limit) + " bytes free for it)"
                   : what + " is larger than --max-input (" + std::to_string(limit) + " bytes)";
    };
    if (from < 0) {
      why = std::string("cannot open: ") + std::strerror(errno);
    } else if (isatty(from)) {
      // Refused at once, since reading would otherwise wait for someone to type.
      why = what + " is a terminal; give a picture through a pipe or a redirection";
    } else if (fstat(from, &given) == 0 && S_ISREG(given.st_mode) && static_cast<uint64_t>(given.st_size) > limit) {
      // A redirected regular file tells its size beforehand, so one over the limit is refused
      // before a temporary file is made.
      tooLarge(static_cast<uint64_t>(given.st_size));
    } else if ((fd = mkstemp(name.data())) < 0) {
      why = "no temporary file for " + what + ": " + std::strerror(errno);
    } else {
      // With its name removed, the file lives only as long as its descriptors, so nothing is left
      // in the folder even if the process is killed.
      unlink(name.data());
      char buffer[65536];
      uint64_t copied = 0;
      for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          why = "cannot read " + what + ": " + std::strerror(errno);
          break;
        }
        if (n == 0) {
          // Set only at end of input, so a copy cut short by an error or the limit is never handed
          // out.
          copy.fd = fd;
          break;
        }
        // Checked before writing: with a limit of 100000 and two reads of 65536 bytes, the second
        // would make 131072, so it is refused and 65536 bytes are on disk.
        if (copied + static_cast<uint64_t>(n) > limit) {
          tooLarge(copied + static_cast<uint64_t>(n));
          break;
        }
        copied += static_cast<uint64_t>(n);
        // write may take fewer bytes than asked, so the rest is offered again from done.
        for (ssize_t done = 0; done < n;) {
          ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            why = "cannot keep " + what + ": " + std::strerror(errno);
            // Carries the failure out of the inner loop; the test after it then ends the copy.
            n = -1;
            break;
          }
          done += w;
        }
        if (n < 0) break;
      }
      // Any failure after mkstemp leaves copy.fd at -2, so the temporary file is closed and its
      // space given back.
      if (copy.fd != fd) close(fd);
    }
    if (!standard && from >= 0) close(from);
    known = streamCopies.find(path);
  }
  if (known->second.fd < 0) *error = path + ": " + known->second.error;
  return known->second.fd;
}

} // namespace

// Affects streams not yet copied and document options made later; a copy already kept is not
// checked again.
void LimitStandardInput(uint64_t bytes) { standardInputLimit = bytes; }

uint64_t StandardInputLimit() { return standardInputLimit; }

int StandardInputCopy(std::string *error) { return CopyStream("-", error); }

bool IsReadAsStream(const std::string &path) {
  if (IsStandardStream(path)) return true;
  struct stat info {};
  // A path that cannot be examined counts as no stream, so the ordinary open reports why it fails.
  return stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
}

int StreamCopyOf(const std::string &path, std::string *error) { return CopyStream(path, error); }

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

uint64_t InputFile::Size() const {
  struct stat info {};
  // A failed fstat gives 0, the same as an empty file.
  return fstat(fd_, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

namespace {

// A regular file opened for reading; -1 with "PATH: reason".
int OpenRegularFile(const std::string &path, std::string *error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // The kind is checked on the open descriptor, so the answer is about the file that will be read
  // even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

} // namespace

std::unique_ptr<InputFile> OpenInputFile(const std::string &path, std::string *error) {
  if (!IsReadAsStream(path)) {
    int fd = OpenRegularFile(path, error);
    return fd < 0 ? nullptr : std::make_unique<InputFile>(fd);
  }
  int copy = CopyStream(path, error);
  if (copy < 0) return nullptr;
  std::string ignored;
  // Opening the copy through /proc gives a new read-only descriptor with its own offset starting
  // at 0. A dup would share the offset with the kept descriptor and with other readers. It works
  // although the file has no name any more.
  int fd = OpenRegularFile("/proc/self/fd/" + std::to_string(copy), &ignored);
  if (fd < 0) {
    *error = path + ": cannot read its copy: " + ignored;
    return nullptr;
  }
  return std::make_unique<InputFile>(fd);
}

std::unique_ptr<pfout::OutputFile> OpenOutput(const std::string &path, const pfout::OutputOptions &options,
                                              std::string *error) {
  // The options apply to named files only; standard output is wrapped without them.
  if (IsStandardStream(path)) return pfout::OutputFile::FromDescriptor(STDOUT_FILENO, "standard output", false, error);
  return pfout::OutputFile::Open(path, options, error);
}

bool MakeFolders(const std::string &dir, std::string *error) {
  struct stat st;
  // Each prefix ending before a slash is made in turn, then the whole: "a/b/c" gives "a", "a/b"
  // and "a/b/c". Starting at 1 keeps the root slash from giving an empty name.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) {
      // EEXIST may also mean a plain file of that name, so the existing entry must prove to be a
      // folder.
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
  input->file = OpenInputFile(path, error);
  if (!input->file) return false;
  input->size = input->file->Size();
  if (type == "auto") {
    // The signature lies within the first 656 bytes.
    uint8_t head[656];
    // pread leaves the file offset at the start for whoever reads next.
    ssize_t got = pread(input->file->fd(), head, sizeof head, 0);
    input->fileId = got > 0 ? pictrender_file_type(head, static_cast<size_t>(got)) : 0;
    if (input->fileId == 0) {
      *error = path + ": not a QuickDraw picture (no version 1 or 2 signature at byte 10, 522 or 650)";
      return false;
    }
    return true;
  }
  if (type != "auto" && KnownFileType(type)) {
    // The given type is taken without looking at the content. stoi cannot throw here, as
    // KnownFileType has let through nothing but four numbers.
    input->fileId = std::stoi(type);
    return true;
  }
  *error = "unknown --type '" + type + "' (use auto, 1510, 1506, 5004 or 5015)";
  return false;
}

bool ParseByteCount(const std::string &text, uint64_t *bytes) {
  size_t i = 0;
  uint64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Stopping above 2^50 before each multiplication keeps n well within 64 bits however many
    // digits follow.
    if (n > (uint64_t{1} << 50)) return false;
    n = n * 10 + static_cast<uint64_t>(text[i++] - '0');
  }
  if (i == 0) return false;
  std::string unit = text.substr(i);
  int shift = 0;
  if (!unit.empty()) {
    const char *units = "KMGT";
    // Clearing bit 0x20 makes a lower-case letter upper case. A space becomes 0, which strchr
    // would find at the end of units, hence the test for it.
    char letter = static_cast<char>(unit[0] & ~0x20);
    const char *at = letter ? std::strchr(units, letter) : nullptr;
    if (!at) return false;
    shift = 10 * static_cast<int>(at - units + 1);
    std::string rest = unit.substr(1);
    if (!rest.empty() && rest != "iB" && rest != "B") return false;
  }
  // Keeps the shifted result at 2^60 or below. "500M" has shift 20 and gives 524288000; zero is
  // refused.
  if (n == 0 || n > (uint64_t{1} << (60 - shift))) return false;
  *bytes = n << shift;
  return true;
}

bool ParseMaxPixels(const std::string &text, uint64_t *maxPixels) {
  // Fourteen digits at most, leading zeros included, so n cannot overflow before the range check.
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

bool KnownFileType(const std::string &type) {
  return type == "auto" || type == "1510" || type == "1506" || type == "5004" || type == "5015";
}

bool StandardOutputWritten(const char *command, int firstError) {
  // Cleared so that an old errno is not reported as the reason; if none is set by the flush, EIO
  // stands in.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !firstError) return true;
  int reason = firstError ? firstError : errno ? errno : EIO;
  if (reason == EPIPE) return false; // the reader has gone: nothing to tell it
  std::fprintf(stderr, "pictconv %s: standard output: write failed: %s\n", command, std::strerror(reason));
  return false;
}

int UsageError(const char *command, const std::string &message, const char *) {
  std::fprintf(stderr, "pictconv %s: %s\nTry 'pictconv %s --help'.\n", command, message.c_str(), command);
  return 2;
}

std::string FileStem(const std::string &path) {
  if (IsStandardStream(path)) return "stdin";
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A leading dot is part of the name: ".pict" stays whole, while "a/b.tar.gz" gives "b.tar".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "picture" : base;
}

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // stat follows links, so two links to one file count as the same. A path that does not exist
  // matches nothing.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Returns -1 when the argument is another option, 0 when it was taken, and UsageError's 2 when the
// value is bad. *i moves on only when the value is a separate argument.
int TakeMaxInput(int argc, char **argv, int *i, const char *command, const char *help) {
  const char *arg = argv[*i];
  if (std::strcmp(arg, "--max-input") != 0 && std::strncmp(arg, "--max-input=", 12) != 0) return -1;
  std::string value;
  // "--max-input" is 11 characters long, so arg[11] is either '=' or the end. A missing value
  // stays empty, which ParseByteCount refuses.
  if (arg[11] == '=') value = arg + 12;
  else if (*i + 1 < argc) value = argv[++*i];
  uint64_t bytes = 0;
  if (!ParseByteCount(value, &bytes)) return UsageError(command, "--max-input needs a byte count (such as 500M)", help);
  LimitStandardInput(bytes);
  return 0;
}

// Returns -1 when the command should go on with args filled, otherwise the exit status: 0 after
// help, 2 after a usage error.
int ParseOneFileArguments(int argc, char **argv, const char *command, const char *help, OneFileArguments *args,
                          const std::function<int(int *index)> &own) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(help, stdout);
      return 0;
    }
    // The command's own options come first. own returns 0 for an argument that is not its own and
    // 1 for one it took, having moved i past any value; other results end the parsing.
    if (int taken = own(&i); taken != 0) {
      if (taken == 1) continue;
      return taken;
    }
    if (int taken = TakeMaxInput(argc, argv, &i, command, help); taken >= 0) {
      if (taken > 0) return taken;
    } else if (!std::strcmp(arg, "--type")) {
      if (++i >= argc) return UsageError(command, "--type needs a value", help);
      args->type = argv[i];
    } else if (!std::strncmp(arg, "--type=", 7)) {
      // A lone "-" fails the option test below and is taken as the path, meaning standard input.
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
  // Checked after the loop, so with several --type options only the last one counts.
  if (!KnownFileType(args->type))
    return UsageError(command, "unknown --type '" + args->type + "' (use auto, 1510, 1506, 5004 or 5015)", help);
  return -1;
}
