// The few services of the operating system the host library uses: loading
// a library and finding a routine in it, the running program's folder, and
// reading files by descriptor with 64-bit offsets. One implementation per
// system: posix.cpp, windows.cpp.
#ifndef PICTFILTER_HOST_OS_H
#define PICTFILTER_HOST_OS_H

#include <cstdint>
#include <string>

namespace pfhost::os {

// A loaded library, or null with the system's reason in *error.
void *OpenLibrary(const std::string &path, std::string *error);
// The routine `name` of a loaded library, or null.
void *FindRoutine(void *library, const char *name);
void CloseLibrary(void *library);

// The value of an environment variable, or null; always null in a process
// running with another user's or group's rights (setuid, setgid), whose
// environment is its caller's.
const char *SecureGetenv(const char *name);

// The folder of the running program, without a trailing separator; empty
// when the system does not say.
std::string ProgramFolder();
// The folder of the program or library that holds the code at `address`,
// absolute, the same way.
std::string ModuleFolder(const void *address);
// The absolute form of `path` with links and dot folders resolved; false
// when it cannot be resolved.
bool ResolvePath(const std::string &path, std::string *resolved);
bool IsReadable(const std::string &path);

// A regular file opened for reading in binary mode, as a descriptor; -1
// with a message naming the path when it cannot be opened or is not a
// regular file.
int OpenForReading(const std::string &path, std::string *error);
// Reads up to `bytes` bytes (a call interrupted by a signal is repeated);
// the count read, 0 at the end, -1 on an error with errno set.
int64_t Read(int fd, void *buffer, uint32_t bytes);
// Moves to `offset` from SEEK_SET, SEEK_CUR or SEEK_END in 64 bits; the new
// position, or -1.
int64_t Seek(int fd, int64_t offset, int whence);
// The size of the open file, or -1.
int64_t FileSize(int fd);
void Close(int fd);

// Standard output written byte for byte (no line-end translation).
void UseBinaryStandardOutput();

} // namespace pfhost::os

#endif // PICTFILTER_HOST_OS_H
