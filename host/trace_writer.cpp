// A trace written as the document is read: the text every trace program
// prints.
#include <cerrno>
#include <cstdio>

#include "pfhost.h"

namespace pfhost {

// Formats each event as one line and writes it to `out` as it arrives. *writeErrno stays 0 unless
// a write falls short, and the run's result comes back either way.
RunResult WriteTrace(std::shared_ptr<FilterApi> api, HostFile *file, const TraceOptions &options, std::FILE *out,
                     int *writeErrno) {
  Recorder recorder;
  recorder.keepEvents = false;
  recorder.formatScanLines = !options.noRows;
  bool writeFailed = false;
  *writeErrno = 0;
  recorder.onEvent = [&options, out, &writeFailed, writeErrno](const Event &e) {
    // Later events are dropped, so *writeErrno keeps the first failure's errno.
    if (writeFailed) return;
    std::string line = e.TraceLine(options.json, options.noRows);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      writeFailed = true;
      *writeErrno = errno;
    }
  };
  // Answers 1 at the end break, or at any break once a write has failed.
  recorder.breakRule = [&writeFailed](int32_t kind, uint64_t) { return kind == SO_BREAK_END || writeFailed ? 1 : 0; };
  RunOptions run;
  run.fileId = options.fileId;
  run.inputSize = options.inputSize;
  run.stopRequested = [&writeFailed] { return writeFailed; };
  return RunDocument(api, file, &recorder, run);
}

} // namespace pfhost
