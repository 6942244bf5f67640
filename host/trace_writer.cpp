// The one trace writer: the document read straight through, each host
// routine call written as a line as it is made. pictconv trace, pftrace,
// the render library's pictrender_trace and the browser module all print
// through it.
#include <cerrno>
#include <cstdio>

#include "pfhost.h"

namespace pfhost {

RunResult WriteTrace(std::shared_ptr<FilterApi> api, HostFile *file, const TraceOptions &options,
                     const TraceLineWriter &write, bool *writeFailed) {
  Recorder recorder;
  recorder.keepEvents = false;
  recorder.formatScanLines = !options.noRows;
  bool failed = false;
  std::string line;
  recorder.onEvent = [&options, &write, &failed, &line](const Event &e) {
    if (failed) return;
    line = e.TraceLine(options.json, options.noRows);
    line += '\n';
    if (!write(line.data(), line.size())) failed = true;
  };
  // Every break but the end is answered 0; once a write failed, the next
  // break ends the document.
  recorder.breakRule = [&failed](int32_t kind, uint64_t) { return kind == SO_BREAK_END || failed ? 1 : 0; };
  RunOptions run;
  run.fileId = options.fileId;
  run.inputSize = options.inputSize;
  run.extensions = options.extensions;
  run.stopRequested = [&failed] { return failed; };
  RunResult result = RunDocument(api, file, &recorder, run);
  if (writeFailed) *writeFailed = failed;
  return result;
}

RunResult WriteTrace(std::shared_ptr<FilterApi> api, HostFile *file, const TraceOptions &options, std::FILE *out,
                     int *writeErrno) {
  *writeErrno = 0;
  return WriteTrace(
      std::move(api), file, options,
      [out, writeErrno](const char *data, size_t size) {
        if (std::fwrite(data, 1, size, out) == size) return true;
        *writeErrno = errno;
        return false;
      },
      nullptr);
}

} // namespace pfhost
