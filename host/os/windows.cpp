// The host library's system services on Windows: libraries through
// LoadLibrary and GetProcAddress, files through the C runtime's descriptors
// in binary mode with 64-bit offsets.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/os.h"

namespace pfhost::os {

namespace {

// Puts the number after the system's text, as in "... (error 126)", or gives "error 126" alone
// when the system has no text for the code.
std::string SystemMessage(DWORD code) {
  char buffer[512];
  // Without the ignore flag, a message holding an insert such as %1 would look for arguments, and
  // none are passed.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
    --length;
  std::string text(buffer, length);
  return text.empty() ? "error " + std::to_string(code) : text + " (error " + std::to_string(code) + ")";
}

} // namespace

void *OpenLibrary(const std::string &path, std::string *error) {
  // An absolute path only, and the libraries it needs from its own folder
  // and the system's, never from the working folder or PATH.
  bool absolute = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  if (!absolute) {
    if (error) *error = "not an absolute path";
    return nullptr;
  }
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (length <= 0) {
    if (error) *error = SystemMessage(GetLastError());
    return nullptr;
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], length);
  for (wchar_t &c : wide)
    if (c == L'/') c = L'\\';
  HMODULE library =
      LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library && error) *error = SystemMessage(GetLastError());
  return reinterpret_cast<void *>(library);
}

// Windows has no setuid programs: the environment is the user's own.
const char *SecureGetenv(const char *name) { return getenv(name); }

void *FindRoutine(void *library, const char *name) {
  FARPROC routine = GetProcAddress(static_cast<HMODULE>(library), name);
  void *address = nullptr;
  static_assert(sizeof address == sizeof routine, "a routine's address fits a pointer");
  // Copying the bits avoids a cast between function and object pointers, which C++ need not
  // support; a routine not found stays null.
  std::memcpy(&address, &routine, sizeof address);
  return address;
}

void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

std::string FolderOf(HMODULE module) {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  // A path that does not fit is reported with the buffer's size, so a length of MAX_PATH counts as
  // failure and no cut path is used.
  if (length == 0 || length >= sizeof buffer) return {};
  std::string path(buffer, length);
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace

std::string ProgramFolder() { return FolderOf(nullptr); }

std::string ModuleFolder(const void *address) {
  HMODULE module = nullptr;
  // The first flag makes the second argument an address instead of a module name; the other takes
  // no reference, so no FreeLibrary is owed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return {};
  return FolderOf(module);
}

bool ResolvePath(const std::string &path, std::string *resolved) {
  char buffer[MAX_PATH];
  // _fullpath works on the text alone: unlike realpath, it accepts a path that does not exist.
  if (!_fullpath(buffer, path.c_str(), sizeof buffer)) return false;
  *resolved = buffer;
  return true;
}

bool IsReadable(const std::string &path) { return _access(path.c_str(), 4) == 0; }

int OpenForReading(const std::string &path, std::string *error) {
  // Binary mode: the C runtime would otherwise translate line ends and stop
  // at the first Ctrl-Z byte.
  int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (error) *error = path + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  struct _stat64 info {};
  // A device name such as NUL can open without error, so the type is checked on the descriptor.
  if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    if (error) *error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

int64_t Read(int fd, void *buffer, uint32_t bytes) {
  // The C runtime reads at most INT_MAX bytes at a time.
  unsigned int wanted = bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes;
  for (;;) {
    int n = _read(fd, buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    // A request for 3,000,000,000 bytes returns at most 2,147,483,647, so the caller has to go by
    // the returned count and ask again for the rest.
    return n;
  }
}

int64_t Seek(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

int64_t FileSize(int fd) {
  struct _stat64 info {};
  return _fstat64(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void Close(int fd) { _close(fd); }

void UseBinaryStandardOutput() {
  // Flushing first writes the text already buffered under the old mode, with its line ends
  // translated; after the switch it would go out untranslated.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace pfhost::os
