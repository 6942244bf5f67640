#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pfout {

namespace {

// The temporary files being written, for the signal watcher. Once it has
// begun to remove them no new one is made and none is renamed, so an
// interruption leaves the old outputs and the finished new ones only.
struct InFlight {
  std::mutex lock;
  std::set<std::string> paths;
  std::set<pid_t> children;
  bool ending = false;
};
InFlight &Registry() {
  static InFlight *registry = new InFlight; // outlives every other static
  return *registry;
}

mode_t CreationMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(const std::string &path, const std::string &what, int err) {
  return path + ": " + what + ": " + std::strerror(err);
}

// Follows symbolic links from `path` to what they finally name (which need
// not exist yet). False with errno set on a loop or an unreadable link.
bool FollowLinks(const std::string &path, std::string *target, struct stat *info, bool *exists) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(at.c_str(), info) != 0) {
      if (errno != ENOENT) return false;
      *exists = false;
      *target = at;
      return true;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      *target = at;
      return true;
    }
    std::vector<char> link(4096);
    ssize_t n = readlink(at.c_str(), link.data(), link.size() - 1);
    if (n < 0) return false;
    std::string next(link.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : Folder(at) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

// Whether an unnamed file can be given a name through /proc/self/fd.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The descriptor a name of one of the process's own open files stands for
// (/dev/stdout, /dev/fd/3, /proc/self/fd/1), or -1.
int OwnDescriptor(const std::string &path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

} // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string &path, const OutputOptions &options,
                                             std::string *error) {
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = path;
  struct stat info {};
  bool exists = false;
  if (path.empty()) {
    *error = "no output file named";
    return nullptr;
  }
  // One of the process's own descriptors is written into as it stands: the
  // caller's redirection decides where the bytes go.
  if (int own = OwnDescriptor(path); own >= 0) {
    int fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      *error = Reason(path, "output not writable", errno);
      return nullptr;
    }
    return FromDescriptor(fd, path, true, error);
  }
  if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode))) {
    // A device or FIFO, perhaps behind links, is written into where it is;
    // a FIFO's open waits for its reader.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = Reason(path, "output not writable", errno);
      return nullptr;
    }
    return FromDescriptor(fd, path, true, error);
  }
  if (!FollowLinks(path, &out->target_, &info, &exists)) {
    *error = Reason(path, "output not writable", errno);
    return nullptr;
  }
  if (exists && S_ISDIR(info.st_mode)) {
    *error = path + ": output not writable: it is a folder";
    return nullptr;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    *error = path + ": output not writable: neither a regular file nor a device or FIFO";
    return nullptr;
  }
  mode_t mode = CreationMode();
  if (exists) {
    // Read-only by its permissions (as the superuser may still write to
    // it, access() alone would not tell).
    bool readOnly = (info.st_mode & 0222) == 0 || access(out->target_.c_str(), W_OK) != 0;
    if (readOnly && !options.force) {
      *error = path + ": output is read-only; not replaced (--force replaces it)";
      return nullptr;
    }
    // The new file is not the program the old one may have been: no setuid,
    // setgid or sticky bit carries over.
    mode = info.st_mode & 0777;
  }
  int fd = -1;
  {
    InFlight &r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.ending) {
      *error = path + ": output not written: the program is being interrupted";
      return nullptr;
    }
    if (options.unnamedTemporary && CanLinkUnnamed()) {
      // Where the file system has no unnamed files this fails, and a named
      // temporary file is made instead.
      fd = ::open(Folder(out->target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      out->unnamed_ = fd >= 0;
    }
    if (fd < 0) {
      std::string pattern = Folder(out->target_) + "/." + Base(out->target_) + ".XXXXXX";
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back('\0');
      fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) {
        *error = Reason(path, "output not writable", errno);
        return nullptr;
      }
      out->tempPath_ = name.data();
      r.paths.insert(out->tempPath_);
    }
  }
  fchmod(fd, mode);
  out->file_ = fdopen(fd, "wb");
  if (!out->file_) {
    *error = Reason(path, "output not writable", errno);
    ::close(fd);
    out->Discard();
    return nullptr;
  }
  return out;
}

std::unique_ptr<OutputFile> OutputFile::FromDescriptor(int fd, const std::string &name, bool closeAtEnd,
                                                       std::string *error) {
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->path_ = name;
  out->target_ = name;
  int own = closeAtEnd ? fd : fcntl(fd, F_DUPFD_CLOEXEC, 3);
  out->file_ = own < 0 ? nullptr : fdopen(own, "wb");
  if (!out->file_) {
    *error = Reason(name, "output not writable", errno);
    if (own >= 0) ::close(own);
    return nullptr;
  }
  return out;
}

OutputFile::~OutputFile() {
  if (!done_) Discard();
}

bool OutputFile::Write(const void *data, size_t length) {
  if (errno_ != 0 || !file_) return false;
  if (length == 0) return true;
  if (std::fwrite(data, 1, length, file_) != length) {
    errno_ = errno ? errno : EIO;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string *error) {
  if (done_) return errno_ == 0;
  done_ = true;
  int err = errno_;
  if (file_) {
    if (std::fflush(file_) != 0 && !err) err = errno ? errno : EIO;
    if (std::ferror(file_) && !err) err = EIO;
    // On the disk before it takes the output's name, so that a crash leaves
    // the old file or the whole new one.
    if (!err && replacesFile() && fsync(fileno(file_)) != 0) err = errno;
    if (!err && replacesFile()) err = PutInPlace();
    if (std::fclose(file_) != 0 && !err) err = errno ? errno : EIO;
    file_ = nullptr;
  }
  if (err) {
    errno_ = err;
    *error = Reason(path_, "output not written", err);
    Discard();
    return false;
  }
  return true;
}

int OutputFile::PutInPlace() {
  InFlight &r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.ending) return EINTR;
  if (unnamed_) {
    std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      return 0;
    }
    if (errno != EEXIST) return errno;
    // A file is there to be replaced: the new one gets a hidden name beside
    // it for as long as the rename takes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; tempPath_.empty(); ++attempt) {
      std::string name = Folder(target_) + "/." + Base(target_) + "." + std::to_string(getpid()) + "-" +
                         std::to_string(counter.fetch_add(1));
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) tempPath_ = name;
      else if (errno != EEXIST || attempt > 100) return errno;
    }
    unnamed_ = false;
    r.paths.insert(tempPath_);
  }
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) return errno;
  r.paths.erase(tempPath_);
  tempPath_.clear();
  return 0;
}

void OutputFile::Discard() {
  // An unnamed temporary file goes with its descriptor.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  unnamed_ = false;
  if (!tempPath_.empty()) {
    InFlight &r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    unlink(tempPath_.c_str());
    r.paths.erase(tempPath_);
    tempPath_.clear();
  }
  done_ = true;
}

void ForwardInterruptions(pid_t child) {
  InFlight &r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.ending) kill(child, SIGTERM);
  r.children.insert(child);
}

void StopForwardingInterruptions(pid_t child) {
  InFlight &r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.children.erase(child);
}

void WatchInterruptions() {
  static std::once_flag once;
  std::call_once(once, [] {
    CreationMode(); // read the umask before any thread could
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      // A signal the process was started to ignore (nohup) stays ignored.
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set]() {
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      {
        InFlight &r = Registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.ending = true;
        for (const std::string &path : r.paths) unlink(path.c_str());
        r.paths.clear();
        for (pid_t child : r.children) kill(child, sig);
      }
      // End with the signal itself, as if it had never been caught.
      signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
      _exit(128 + sig);
    }).detach();
  });
}

} // namespace pfout
