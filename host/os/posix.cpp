// The host library's system services on POSIX systems. Offsets are 64 bits
// on 32-bit systems too.
#define _FILE_OFFSET_BITS 64

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

// Holds only while the offset macro is defined above the first system header; moved below one, a
// 32-bit build could get a 4-byte off_t and would stop here.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits");

namespace pfhost::os {

void *OpenLibrary(const std::string &path, std::string *error) {
  // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here with
  // a message and not at its first call. RTLD_LOCAL keeps its symbols from satisfying libraries
  // loaded later.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) *error = dlerror();
  return library;
}

void *FindRoutine(void *library, const char *name) { return dlsym(library, name); }

void CloseLibrary(void *library) { dlclose(library); }

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const char *SecureGetenv(const char *name) {
#if defined(__GLIBC__)
  return secure_getenv(name);
#else
  if (getuid() != geteuid() || getgid() != getegid()) return nullptr;
  return std::getenv(name);
#endif
}

namespace {

// The file mapped at `address`, from the system's list of this process's
// mappings; empty when it is not there.
std::string MappedFile(const void *address) {
  FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return {};
  auto at = reinterpret_cast<uintptr_t>(address);
  std::string found;
  char line[PATH_MAX + 128];
  while (found.empty() && std::fgets(line, sizeof line, maps)) {
    unsigned long long from = 0, to = 0;
    int pathAt = 0;
    // The four skipped fields are permissions, offset, device and inode. %n is not counted in the
    // result, so a full match gives 2, and pathAt stays 0 if the line ends before it.
    if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &pathAt) < 2 || pathAt <= 0) continue;
    // The end is exclusive: a mapping 1000-2000 holds 0x1fff but not 0x2000. The slash test drops
    // unnamed mappings and names such as [heap].
    if (at < from || at >= to || line[pathAt] != '/') continue;
    found = line + pathAt;
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
  }
  std::fclose(maps);
  return found;
}

} // namespace

std::string ModuleFolder(const void *address) {
  Dl_info module{};
  std::string path;
  if (dladdr(address, &module) && module.dli_fname && module.dli_fname[0] == '/') path = module.dli_fname;
  // The program itself is named as it was started, which may be relative
  // to a working folder it has long left.
  if (path.empty()) path = MappedFile(address);
  char buffer[PATH_MAX];
  // realpath follows symbolic links, so the folder is where the file really lies; it fails for a
  // file that no longer exists, which gives an empty answer.
  if (path.empty() || !realpath(path.c_str(), buffer)) return {};
  path = buffer;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool ResolvePath(const std::string &path, std::string *resolved) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *resolved = buffer;
  return true;
}

bool IsReadable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

int OpenForReading(const std::string &path, std::string *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = path + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // A folder can be opened read-only too, so the type is checked on the open descriptor. The
  // caller owns a descriptor only on success.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (error) *error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

int64_t Read(int fd, void *buffer, uint32_t bytes) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, bytes);
    // A signal that arrives before any byte is read is no failure, so the read is repeated. 0
    // means end of file, and a count may be short.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t Seek(int fd, int64_t offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }

int64_t FileSize(int fd) {
  struct stat info {};
  // -1 keeps a failure apart from an empty file's 0.
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void Close(int fd) { ::close(fd); }

// POSIX streams have no text mode to switch off.
void UseBinaryStandardOutput() {}

} // namespace pfhost::os
