// The host library's system services on POSIX systems. Offsets are 64 bits
// on 32-bit systems too.
#define _FILE_OFFSET_BITS 64

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

// The define at the top must come before every system include, since the headers settle the width
// of off_t; with 32 bits, Seek's cast would cut offsets from 2 GiB up.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits");

namespace pfhost::os {

void *OpenLibrary(const std::string &path, std::string *error) {
  // RTLD_NOW makes an unresolved function fail here, where a message can be given, instead of at a
  // later call into the library.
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
  // readlink adds no terminating zero, so the returned length alone bounds the path.
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModuleFolder(const void *address) {
  Dl_info module{};
  if (!dladdr(address, &module) || !module.dli_fname || !*module.dli_fname) return {};
  std::string path = module.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool ResolvePath(const std::string &path, std::string *resolved) {
  char buffer[PATH_MAX];
  // realpath fails for a path that does not exist; *resolved then keeps its old value.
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
  // open accepts a directory for reading, so the type is checked on the descriptor, which is
  // closed before the failure is returned.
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
    // A signal that arrives before any data is no error, so the read is repeated; 0 still means
    // the end of the file.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t Seek(int fd, int64_t offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }

int64_t FileSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void Close(int fd) { ::close(fd); }

void UseBinaryStandardOutput() {}

} // namespace pfhost::os
