// pictconv trace from the command line: errors name the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#ifdef PF_HAVE_TOOLS

namespace {

// Runs pictconv trace through a shell and looks at its status and at its two output streams taken
// together. Errors about an input must name the file, and a bad command line must not end with 0,
// while --help must. RunCommand does the running for the three tests, which only compare the
// status with zero.
struct CommandResult {
  int status;
  std::string output; // stdout and stderr
};

CommandResult RunCommand(const std::string &command) {
  CommandResult result{-1, {}};
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // pclose returns a wait status and not the exit code, so exit 1 shows as 256; compare it with
  // zero only.
  result.status = pclose(pipe);
  return result;
}

std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "/" + name;
}

TEST(PictconvTrace, ANonPictureIsRefusedNamingTheFile) {
  std::string path = TempPath("not-a-picture.txt");
  // The temporary stream is closed at the end of this statement, before the command reads the
  // file.
  std::ofstream(path) << "hello, this is not a picture at all\n";
  CommandResult r = RunCommand(std::string(PF_PICTCONV_PATH) + " trace " + path);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("not a QuickDraw picture"), std::string::npos) << r.output;
}

TEST(PictconvTrace, AMissingFileIsRefusedNamingTheFile) {
  std::string path = TempPath("does-not-exist.pict");
  CommandResult r = RunCommand(std::string(PF_PICTCONV_PATH) + " trace " + path);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
}

TEST(PictconvTrace, UsageErrorsExitNonZero) {
  EXPECT_NE(RunCommand(std::string(PF_PICTCONV_PATH) + " trace").status, 0);
  EXPECT_NE(RunCommand(std::string(PF_PICTCONV_PATH) + " trace --type 1234 x").status, 0);
  EXPECT_NE(RunCommand(std::string(PF_PICTCONV_PATH) + " frobnicate").status, 0);
  CommandResult help = RunCommand(std::string(PF_PICTCONV_PATH) + " trace --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--json"), std::string::npos);
}

} // namespace

#endif
