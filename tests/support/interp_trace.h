// Helpers for the interpreter tests: pictures run through the loaded filter
// and the trace lines that one opcode or one stretch of a picture produced.
#ifndef PICTFILTER_TESTS_SUPPORT_INTERP_TRACE_H
#define PICTFILTER_TESTS_SUPPORT_INTERP_TRACE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

// Every VwStreamRead starts by restoring the pen, transfer mode, foreground
// and background colours: four lines.
constexpr size_t kRestoreLines = 4;

// The lines of all VwStreamRead calls (none of the open or section start).
inline std::vector<std::string> ReadLines(const TraceRun &run) {
  std::vector<std::string> lines;
  for (const pfhost::Event &e : run.Events())
    if (e.readCall >= 1) lines.push_back(e.Line());
  return lines;
}

// The lines that the opcodes between the picture's start and its end opcode
// produced, read in one call: the restore of the first call and the final
// end break are dropped.
inline std::vector<std::string> OpcodeLines(const std::vector<uint8_t> &bytes, int32_t fileId = PF_FILE_PICT) {
  TraceRun run = RunBytes(bytes, fileId);
  std::vector<std::string> lines = ReadLines(run);
  if (lines.size() < kRestoreLines) return lines;
  lines.erase(lines.begin(), lines.begin() + kRestoreLines);
  if (!lines.empty() && lines.back() == "SoBreak 2 0 -> 1") lines.pop_back();
  return lines;
}

inline size_t CountLines(const std::vector<std::string> &lines, const std::string &prefix) {
  size_t n = 0;
  for (const std::string &line : lines)
    if (line.rfind(prefix, 0) == 0) n++;
  return n;
}

inline std::string JoinLines(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) out += line + "\n";
  return out;
}

#endif
