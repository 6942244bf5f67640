// pftrace, the trace program of the host library: what it prints is the
// trace of a straight read, for a picture anywhere in its file; bad
// arguments and bad files end it with a message naming the file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/filter_fixture.h"

namespace {

// A file of this test process's own in the temporary folder.
std::string TempPath(const std::string &name) {
  // The process ID keeps test processes running side by side off each other's files. Within one
  // process the names must differ.
  return testing::TempDir() + "pftrace-" + std::to_string(getpid()) + "-" + name;
}

// The status is the program's exit code, or -1 if it could not be started or did not exit
// normally.
struct ProgramRun {
  int status;
  std::string out, err;
};

// Runs the program through the shell, which splits the arguments, so paths in them must hold no
// spaces or shell characters. popen hands back only the standard output; the error output takes
// the way over a temporary file.
ProgramRun Pftrace(const std::string &arguments) {
  std::string errPath = TempPath("stderr.txt");
  ProgramRun run{-1, {}, {}};
  FILE *pipe = popen((std::string(PF_PFTRACE_PATH) + " " + arguments + " 2>" + errPath).c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose waits for the program to end, so the pipe is drained first: a program blocked on a full
  // pipe would never finish. The error file is read only afterwards, when it is complete.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errPath);
  std::stringstream text;
  text << in.rdbuf();
  run.err = text.str();
  std::remove(errPath.c_str());
  return run;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

std::string Written(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = TempPath(name);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned. Removing it is left to the caller.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(Pftrace, PrintsTheTraceOfAPictureWhereverItBegins) {
  std::vector<uint8_t> picture;
  std::string error;
  const std::string sample = PF_SOURCE_DIR "/samples/sample.pict";
  ASSERT_TRUE(pfhost::ReadWholeFile(sample, &picture, &error)) << error;
  std::string expected = Joined(RunBytes(picture, pfhost::DetectFileId(picture)).Lines());
  // Makes sure that the expected trace has content; two empty texts would compare equal as well.
  ASSERT_NE(expected.find("SoBreak 2 0"), std::string::npos);

  // The picture fills the container from byte 1000 to its end, so that offset leaves exactly the
  // bytes of the sample.
  std::vector<uint8_t> inside(1000 + picture.size(), 0x5A);
  std::copy(picture.begin(), picture.end(), inside.begin() + 1000);
  std::string container = Written("container.bin", inside);
  struct Case {
    const char *name;
    std::string arguments;
  } cases[] = {
      {"the picture's own file", sample},
      {"1000 bytes into another file", "--offset 1000 " + container},
  };
  for (const Case &c : cases) {
    ProgramRun run = Pftrace(c.arguments);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, expected) << c.name;
  }
  std::remove(container.c_str());
}

TEST(Pftrace, BadArgumentsAndBadFilesEndItWithTheReason) {
  std::string notPicture = Written("not-a-picture.txt", std::vector<uint8_t>(700, 'x'));
  // Status 2 stands for wrong arguments, 1 for a file that cannot be used. The offset 701 is a
  // valid count, one more than the 700 bytes of the file, and therefore gives 1.
  struct Case {
    const char *name;
    std::string arguments;
    int status;
    std::string message; // in the error output
  } cases[] = {
      {"no file", "", 2, "no FILE given"},
      {"an unknown option", "--colour " + notPicture, 2, "unexpected argument '--colour'"},
      {"an offset that is not a count", "--offset 12x " + notPicture, 2, "--offset takes a byte count"},
      {"a negative offset", "--offset -5 " + notPicture, 2, "--offset takes a byte count"},
      {"no picture", notPicture, 1, notPicture + ": not a QuickDraw picture"},
      {"an offset past the end", "--offset 701 " + notPicture, 1, notPicture + ": the file ends before byte 701"},
      {"a missing file", notPicture + ".absent", 1, notPicture + ".absent: cannot open"},
  };
  for (const Case &c : cases) {
    ProgramRun run = Pftrace(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    // A failed run prints nothing to the standard output; the reason goes to the error output
    // alone.
    EXPECT_EQ(run.out, "") << c.name;
  }
  std::remove(notPicture.c_str());
}

} // namespace
