// What a batch of pictconv render reads and writes besides pictures: the
// list of inputs (--files-from) and the manifest of what became of each
// (--manifest).
#ifndef PICTFILTER_TOOLS_PICTCONV_BATCH_IO_H
#define PICTFILTER_TOOLS_PICTCONV_BATCH_IO_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pictconv {

// Reads the names in `path` ("-": standard input), one a line, or each
// ended by a NUL byte when `nulSeparated`; empty names are passed over, and
// a CR ending a line is taken off its name.
// False with "PATH: reason".
bool ReadFileList(const std::string &path, bool nulSeparated, std::vector<std::string> *names, std::string *error);

// A string as a JSON string: quotes, backslashes and control characters
// escaped; valid UTF-8 kept as it is, any other byte as \u00XX.
std::string JsonText(const std::string &text);

struct ManifestEntry {
  std::string input, output;
  const char *status = "ok"; // "ok", "failed" or "skipped"
  std::string error;         // empty: null
  bool resource = false;     // a resource of a container: resource_id and resource_name follow
  int32_t resourceId = 0;
  std::string resourceName;
  bool sized = false;        // width and height are known
  uint32_t width = 0, height = 0;
  double seconds = 0;
  std::vector<std::string> warnings;
};

// One JSON object a line for each input, appended to the manifest as its
// job ends: each line is one write to a file opened for appending, so a
// reader (or a run that was killed) sees whole lines only, and a second run
// adds its lines after the first run's.
class Manifest {
public:
  ~Manifest();
  // False with "PATH: reason".
  bool Open(const std::string &path, std::string *error);
  bool open() const { return fd_ >= 0; }
  // Appends the entry's line. False once a write failed (with the reason,
  // given once).
  bool Add(const ManifestEntry &entry, std::string *error);
  // Appends a line made elsewhere (a job's own process), ending in '\n'.
  bool AddLine(const std::string &line, std::string *error);
  static std::string Line(const ManifestEntry &entry);

private:
  std::mutex lock_;
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
};

} // namespace pictconv

#endif
