// Libraries are loaded only from the places the install owns. A library
// planted in the working folder, under every name the programs look for
// (the filter, the QuickTime decoder, at the top and in pictfilter/), is
// never loaded: not by any pictconv command, nor by a host of the render
// library alone, whether the real decoder is installed or not. A QuickTime
// picture makes every program want the decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pictconv_run.h"
#include "support/quicktime_builder.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

namespace {

using pictconvrun::Folder;
using pictconvrun::Quote;

// While it lives, the variable is unset (children do not inherit it).
class ScopedUnset {
public:
  explicit ScopedUnset(const char *name) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (old) saved_ = old;
    unsetenv(name);
  }
  ~ScopedUnset() {
    if (had_) setenv(name_.c_str(), saved_.c_str(), 1);
  }
  ScopedUnset(const ScopedUnset &) = delete;
  ScopedUnset &operator=(const ScopedUnset &) = delete;

private:
  std::string name_, saved_;
  bool had_ = false;
};

// While it lives, the process works in `folder` (children start there).
class ScopedWorkingFolder {
public:
  explicit ScopedWorkingFolder(const std::string &folder) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) saved_ = buffer;
    ok_ = chdir(folder.c_str()) == 0;
  }
  ~ScopedWorkingFolder() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::abort();
  }
  bool ok() const { return ok_; }

private:
  std::string saved_;
  bool ok_ = false;
};

bool Shell(const std::string &command) { return std::system(command.c_str()) == 0; }

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A 2 x 2 PNG image (red, green / blue, yellow) scaled ten times at the
// top left of a 100 x 80 picture, with a black stand-in under it. PNG is
// one of the still formats only the decoder module reads (the host library
// decodes the legacy codecs itself).
std::vector<uint8_t> QuickTimePicture() {
  qtbuild::QuickTimeImage image;
  image.codec = "png ";
  image.width = image.height = 2;
  image.data = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A,
                0x73, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x05, 0xC1, 0x01, 0x01, 0x00,
                0x00, 0x00, 0x80, 0x10, 0xFF, 0x4F, 0x17, 0x42, 0x50, 0x19, 0x1E, 0xEF, 0x04, 0xFC, 0x15, 0xDA,
                0x49, 0x30, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  image.scaleX = image.scaleY = 10 << 16;
  return qtbuild::PictureWithStandIn(image, 0, 0, 20, 20);
}

struct Programs {
  std::string pictconv, renderOpen;
  bool moduleInstalled = true;
};

class PlantedModule : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    work = folder / "work";
    mark = folder / "mark";
    ASSERT_TRUE(Shell("mkdir -p " + Quote(work + "/pictfilter")));
    for (const char *name : {"libpfquicktime.so", "pictfilter/libpfquicktime.so", "libpictfilter.so.0",
                             "pictfilter/libpictfilter.so.0"})
      ASSERT_TRUE(Shell("cp " + Quote(PF_PLANTED_MODULE_PATH) + " " + Quote(work + "/" + name)));
    ASSERT_TRUE(pictconvrun::WriteFile(work + "/qt.pict", QuickTimePicture()));
    ASSERT_TRUE(pictconvrun::WriteFile(work + "/qt2.pict", QuickTimePicture()));
    // The planted library leaves its mark when anything loads it.
    {
      ScopedEnv markAt("PF_PLANTED_MARK", mark), preload("LD_PRELOAD", PF_PLANTED_MODULE_PATH);
      RunChild({"/bin/sh", "-c", "true"});
    }
    ASSERT_TRUE(Exists(mark)) << "the planted library leaves no mark when it is loaded";
    std::remove(mark.c_str());
    if (GetParam()) {
      programs.pictconv = PF_PICTCONV_PATH;
      programs.renderOpen = PF_RENDER_OPEN_PATH;
    } else {
      // The programs and libraries alone, in a folder of their own, without
      // the decoder module.
      std::string bare = folder / "bare";
      ASSERT_TRUE(Shell("mkdir -p " + Quote(bare)));
      for (const char *library : {"libpictfilter.so.0", "libpfheap.so.0", "libkelvutil.so.0", "libpictrender.so.0"})
        ASSERT_TRUE(Shell("cp -L " + Quote(std::string(PF_BUILD_DIR) + "/" + library) + " " + Quote(bare)));
      ASSERT_TRUE(Shell("cp " + Quote(PF_PICTCONV_PATH) + " " + Quote(PF_RENDER_OPEN_PATH) + " " + Quote(bare)));
      programs.pictconv = bare + "/pictconv";
      programs.renderOpen = bare + "/pf_render_open";
      programs.moduleInstalled = Exists(std::string(PF_INSTALL_LIBDIR) + "/pictfilter/libpfquicktime.so");
      libraryPath = bare;
    }
  }

  Folder folder;
  std::string work, mark, libraryPath;
  Programs programs;
};

TEST_P(PlantedModule, IsNeverLoadedByAnyCommandOrLibrary) {
  ScopedWorkingFolder inWork(work);
  ASSERT_TRUE(inWork.ok());
  ScopedUnset noFilter("PICTFILTER_LIBRARY"), noModule("PICTFILTER_QUICKTIME_MODULE");
  ScopedEnv markAt("PF_PLANTED_MARK", mark);
  std::unique_ptr<ScopedEnv> searchPath;
  if (!libraryPath.empty()) searchPath = std::make_unique<ScopedEnv>("LD_LIBRARY_PATH", libraryPath);

  const std::string &p = programs.pictconv;
  const std::vector<std::vector<std::string>> runs = {
      {p, "--version"},
      {p, "render", "qt.pict", "-o", "qt.png"},
      {p, "render", "qt.pict", "--format", "svg", "-o", "qt.svg"},
      {p, "render", "qt.pict", "--format", "pdf", "-o", "qt.pdf"},
      {p, "render", "-j", "2", "qt.pict", "qt2.pict", "-d", "pages"},
      {p, "info", "qt.pict"},
      {p, "info", "--json", "qt.pict"},
      {p, "trace", "qt.pict"},
      {p, "bitmaps", "qt.pict", "-o", "objects"},
      {programs.renderOpen, "qt.pict"},
  };
  for (const std::vector<std::string> &argv : runs) {
    std::string what = argv[0] + (argv.size() > 1 ? " " + argv[1] : "") + (argv.size() > 2 ? " " + argv[2] : "");
    SCOPED_TRACE(what);
    ChildEnd end = RunChild(argv);
    // bitmaps fails for an image it cannot decode, and says why.
    bool undecodable = argv[1] == "bitmaps" && !programs.moduleInstalled;
    EXPECT_EQ(end.exitCode, undecodable ? 1 : 0) << end.err;
    EXPECT_FALSE(Exists(mark)) << "the planted library was loaded by " << what;
    std::remove(mark.c_str());
    if (argv[0] == programs.renderOpen || (argv.size() > 1 && argv[1] == "render" && argv.size() == 5)) {
      // The decoder shows the image; without it the stand-in shows, and the
      // reason is given.
      if (programs.moduleInstalled)
        EXPECT_EQ(end.err.find("not installed"), std::string::npos) << end.err;
      else
        EXPECT_NE(end.err.find("the QuickTime decoder is not installed"), std::string::npos) << end.err;
    }
  }
  renderprobe::Image page = renderprobe::ReadPng(work + "/qt.png");
  ASSERT_EQ(page.width, 100);
  EXPECT_EQ(page.At(5, 5), programs.moduleInstalled ? 0xFF0000u : 0x000000u);
}

INSTANTIATE_TEST_SUITE_P(Install, PlantedModule, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "WithTheDecoder" : "WithoutTheDecoder");
                         });

// In a program running with another user's rights (setuid), the
// environment is its caller's: PICTFILTER_LIBRARY is not obeyed there, and
// the filter comes from beside the program or its render library. Root can start such a program
// of nobody's; other users cannot make one.
TEST(LibraryOverrides, AreIgnoredInASetuidProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "making a setuid program of another user's needs root";
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at a sanitized program's exit cannot stop the threads of
  // a setuid process (it is not dumpable), and such a process cannot read
  // its own environment to be told not to: the plain build runs this test.
  GTEST_SKIP() << "a sanitized program cannot run setuid";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitized program cannot run setuid";
#endif
#endif
  Folder folder;
  std::string bin = folder / "bin";
  ASSERT_TRUE(Shell("mkdir -p " + Quote(bin) + " && chmod 755 " + Quote(folder.path) + " " + Quote(bin)));
  for (const char *library : {"libpictfilter.so.0", "libpfheap.so.0", "libkelvutil.so.0", "libpictrender.so.0"})
    ASSERT_TRUE(Shell("cp -L " + Quote(std::string(PF_BUILD_DIR) + "/" + library) + " " + Quote(bin)));
  ASSERT_TRUE(Shell("cp " + Quote(PF_PICTCONV_PATH) + " " + Quote(bin)));
  std::string program = bin + "/pictconv", version = folder / "version";
  ScopedEnv named("PICTFILTER_LIBRARY", folder / "none.so");
  ChildEnd plain = RunChild({program, "--version"}, version);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(pictconvrun::ReadFile(version).find(folder / "none.so"), std::string::npos)
      << "the override is obeyed in a plain program: " << pictconvrun::ReadFile(version);
  ASSERT_TRUE(Shell("chown nobody " + Quote(program) + " && chmod 4755 " + Quote(program)));
  ChildEnd setuid = RunChild({program, "--version"}, version);
  ASSERT_EQ(setuid.exitCode, 0) << setuid.err;
  std::string said = pictconvrun::ReadFile(version);
  EXPECT_EQ(said.find(folder / "none.so"), std::string::npos) << "the override is obeyed in a setuid program";
  // The filter beside the program, or beside the render library it runs on
  // (in the build folder, the one its run path names).
  bool besideProgram = said.find("filter library: " + bin + "/libpictfilter.so.0") != std::string::npos;
  bool besideRender =
      said.find("filter library: " + std::string(PF_BUILD_DIR) + "/libpictfilter.so.0") != std::string::npos;
  EXPECT_TRUE(besideProgram || besideRender) << said;
}

} // namespace

#endif
