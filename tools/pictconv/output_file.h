// Writing one output file whole or not at all.
//
// A regular file (or a path where nothing is yet) is written to a temporary
// file beside it and put into place only once every byte is written and
// synced to the disk, so a reader sees the old file or the new one, never a
// part. Where the file system allows it, the temporary file has no name
// (O_TMPFILE) until it is linked into place, so nothing is left behind even
// when the process is killed; elsewhere it is a hidden name beside the
// output, renamed into place. A replaced file keeps its permissions but
// never its setuid or setgid bit. Anything else a
// path may name is left where it is: a character or block device and a FIFO
// are written straight into (that is how standard output, /dev/null or a
// pipe take an output), a symbolic link is followed and its target replaced,
// a folder or socket is refused. An output that is read-only is refused
// unless the caller forces it.
//
// While a temporary file is being written it is known to the signal watcher:
// on SIGINT, SIGTERM or SIGHUP every temporary file in flight is removed and
// the process ends with that signal, so an interrupted run leaves no partial
// file behind either.
#ifndef PICTFILTER_TOOLS_OUTPUT_FILE_H
#define PICTFILTER_TOOLS_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace pfout {

struct OutputOptions {
  bool force = false; // replace a read-only regular file too
  // Make the temporary file without a name where the file system allows it;
  // false: always under a hidden name.
  bool unnamedTemporary = true;
};

class OutputFile {
public:
  // Opens `path` for writing as described above. Null with a message naming
  // the path and the reason.
  static std::unique_ptr<OutputFile> Open(const std::string &path, const OutputOptions &options,
                                          std::string *error);
  // Writes into an open descriptor (standard output, a pipe, a device)
  // under the name `name` for messages. The descriptor is flushed at Commit
  // and closed only when `closeAtEnd` is set.
  static std::unique_ptr<OutputFile> FromDescriptor(int fd, const std::string &name, bool closeAtEnd,
                                                    std::string *error);

  ~OutputFile(); // discards the output unless it was committed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Appends bytes. False once any write has failed (the first failure's
  // reason is kept for Commit's message).
  bool Write(const void *data, size_t length);
  // Flushes and closes; a temporary file is synced and then linked or
  // renamed into place. False with a message naming the output when any
  // write, the flush, the sync, the close or the link failed; the temporary
  // file is then removed.
  bool Commit(std::string *error);
  // Gives the output up: a temporary file is removed (a device keeps what
  // was written into it).
  void Discard();

  bool failed() const { return errno_ != 0; }
  // The errno of the first failure, 0 when none.
  int error_number() const { return errno_; }
  // The path as the caller named it.
  const std::string &path() const { return path_; }
  // True when the output goes through a temporary file put into place.
  bool replacesFile() const { return !tempPath_.empty() || unnamed_; }
  FILE *stream() const { return file_; }

private:
  OutputFile() = default;
  // Links or renames the synced temporary file into place; 0 or an errno.
  int PutInPlace();
  std::string path_;     // as given
  std::string target_;   // the file to replace (a symbolic link's target)
  std::string tempPath_; // the hidden temporary name, when there is one
  bool unnamed_ = false; // the temporary file has no name until Commit links it
  FILE *file_ = nullptr;
  int errno_ = 0;
  bool done_ = false;
};

// Starts the signal watcher once per process; every later call does
// nothing. It must be called before the process starts any thread of its
// own: SIGINT, SIGTERM and SIGHUP are blocked in the calling thread (and so
// in every thread it starts) and taken by the watcher alone.
void WatchInterruptions();

// Child processes the watcher passes an interruption on to before the
// process ends (a job run in a process of its own).
void ForwardInterruptions(pid_t child);
void StopForwardingInterruptions(pid_t child);

} // namespace pfout

#endif
