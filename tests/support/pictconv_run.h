// Running pictconv as a user does, in a folder of its own: the exit status,
// standard output as bytes and standard error as text, with standard input
// from a file, through a pipe, or empty.
#ifndef PICTFILTER_TESTS_SUPPORT_PICTCONV_RUN_H
#define PICTFILTER_TESTS_SUPPORT_PICTCONV_RUN_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pictconvrun {

// A fresh folder under the system's temporary folder, removed at the end;
// the commands run inside it.
struct Folder {
  std::string path;
  Folder() {
    char pattern[] = "/tmp/pictconv-run-XXXXXX";
    if (char *made = mkdtemp(pattern)) path = made;
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

enum class Input { None, Redirected, Piped };

struct Result {
  int status = -1; // the exit status; -1 when it did not exit normally
  std::string out; // standard output, byte for byte
  std::string err; // standard error
};

inline std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes `bytes` as the whole of the file at `path`; false when it cannot.
inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline bool IsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs `pictconv ARGUMENTS` (shell words) inside `folder`. With Redirected
// or Piped, standard input is the file `stdinFile` (through `cat |` when
// piped, so it cannot be sought); with None it is empty.
inline Result Pictconv(const std::string &folderPath, const std::string &arguments, Input input = Input::None,
                       const std::string &stdinFile = "") {
  std::string program = Quote(PF_PICTCONV_PATH);
  std::string command = "cd " + Quote(folderPath) + " && ";
  switch (input) {
  case Input::None: command += program + " " + arguments + " </dev/null"; break;
  case Input::Redirected: command += program + " " + arguments + " <" + Quote(stdinFile); break;
  case Input::Piped: command += "cat " + Quote(stdinFile) + " | " + program + " " + arguments; break;
  }
  std::string out = folderPath + "/.stdout", err = folderPath + "/.stderr";
  command += " >" + Quote(out) + " 2>" + Quote(err);
  Result r;
  int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}
inline Result Pictconv(const Folder &folder, const std::string &arguments, Input input = Input::None,
                       const std::string &stdinFile = "") {
  return Pictconv(folder.path, arguments, input, stdinFile);
}

} // namespace pictconvrun

#endif
