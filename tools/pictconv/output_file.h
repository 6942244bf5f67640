// Writing one output file whole or not at all.
//
// A regular file (or a path where nothing is yet) is written to a temporary
// file beside it and renamed into place only once every byte is written, so
// a reader sees the old file or the new one, never a part. Anything else a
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

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "png_writer.h"

namespace pfout {

struct OutputOptions {
  bool force = false; // replace a read-only regular file too
};

class OutputFile : public pfpng::Sink {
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
  bool Write(const void *data, size_t length) override;
  // Flushes and closes; for a temporary file, renames it into place. False
  // with a message naming the output when any write, the flush, the close or
  // the rename failed; the temporary file is then removed.
  bool Commit(std::string *error);
  // Gives the output up: a temporary file is removed (a device keeps what
  // was written into it).
  void Discard();

  bool failed() const { return errno_ != 0; }
  // The path as the caller named it.
  const std::string &path() const { return path_; }
  // True when the output goes through a temporary file and a rename.
  bool replacesFile() const { return !tempPath_.empty(); }
  FILE *stream() const { return file_; }

private:
  OutputFile() = default;
  std::string path_;     // as given
  std::string target_;   // the file to replace (a symbolic link's target)
  std::string tempPath_; // empty when written straight into the target
  FILE *file_ = nullptr;
  int errno_ = 0;
  bool done_ = false;
};

// Starts the signal watcher once per process; every later call does
// nothing. It must be called before the process starts any thread of its
// own: SIGINT, SIGTERM and SIGHUP are blocked in the calling thread (and so
// in every thread it starts) and taken by the watcher alone.
void WatchInterruptions();

} // namespace pfout

#endif
