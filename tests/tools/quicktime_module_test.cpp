// The legacy QuickTime codecs are decoded by the host library itself; the
// still-image codecs by a module loaded on the first such image. A run of
// pictconv on a picture without QuickTime maps few shared libraries; one
// with a raw image maps no more and shows it; one with a PNG image loads the
// module (and its libraries, never libavcodec) and shows it; without the
// module that image's stand-in shows, with the reason.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

#include <png.h>

#include "support/child_process.h"
#include "support/pictconv_run.h"
#include "support/quicktime_builder.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

namespace {

// The shared objects a run of pictconv mapped, as the dynamic loader
// reports them (LD_DEBUG=files names each object it maps, the loader itself
// aside), with the sanitizers' runtimes left out.
struct CountedRun {
  ChildEnd end;
  std::vector<std::string> objects;
};

CountedRun RunCounting(const pictconvrun::Folder &folder, const std::vector<std::string> &arguments) {
  std::string log = folder / "loader";
  CountedRun run;
  {
    ScopedEnv debug("LD_DEBUG", "files"), output("LD_DEBUG_OUTPUT", log);
    std::vector<std::string> argv = {PF_PICTCONV_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    run.end = RunChild(argv);
  }
  const std::regex mapped(R"(file=(\S+) \[\d+\];\s+generating link map)");
  const std::regex sanitizer(R"(lib(asan|ubsan|tsan|lsan)|clang_rt)");
  DIR *dir = opendir(folder.path.c_str());
  if (!dir) return run;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind("loader.", 0) != 0) continue;
    std::ifstream in(folder / name);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, mapped) && !std::regex_search(m[1].str(), sanitizer)) run.objects.push_back(m[1]);
    }
    std::remove((folder / name).c_str());
  }
  closedir(dir);
  return run;
}

bool Holds(const std::vector<std::string> &objects, const std::string &part) {
  for (const std::string &o : objects)
    if (o.find(part) != std::string::npos) return true;
  return false;
}

std::string Listing(const std::vector<std::string> &objects) {
  std::string s;
  for (const std::string &o : objects) s += " " + o;
  return s;
}

// A 2 x 2 image (red, green / blue, yellow) scaled ten times at the top
// left of a 100 x 80 picture, with its stand-in over it: raw, or PNG.
std::vector<uint8_t> QuickTimePicture(bool png) {
  qtbuild::QuickTimeImage image;
  image.width = image.height = 2;
  image.data = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  if (png) {
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = p.height = 2;
    p.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> rgb = image.data;
    if (png_image_write_to_memory(&p, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
      image.data.assign(size, 0);
      png_image_write_to_memory(&p, image.data.data(), &size, 0, rgb.data(), 0, nullptr);
      image.data.resize(size);
    }
    image.codec = "png ";
  }
  image.scaleX = image.scaleY = 10 << 16;
  return qtbuild::PictureWithStandIn(image, 0, 0, 20, 20);
}

// The shared objects of a run: the counted ones and the dynamic loader.
constexpr size_t kMostObjects = 30;
// With a still image: those and the still-image libraries.
constexpr size_t kMostObjectsWithStills = 40;

// (pictconv itself writes its PNG files with libspng.)
const char *const kStillLibraries[] = {"libpfquicktime", "libjpeg", "libtiff", "libgif"};
const char *const kLibav[] = {"libavcodec", "libswscale", "libavutil", "libavformat"};

TEST(QuickTimeModule, APictureWithoutQuickTimeLoadsNoneOfLibavcodec) {
  pictconvrun::Folder folder;
  const std::string sample = std::string(PF_SOURCE_DIR) + "/samples/sample.pict";
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"info", sample}, std::vector<std::string>{"render", sample, "-o", folder / "s.png"}}) {
    SCOPED_TRACE(arguments[0]);
    CountedRun run = RunCounting(folder, arguments);
    ASSERT_EQ(run.end.exitCode, 0) << run.end.err;
    // The loader's report is read: the filter and libc are among the objects.
    ASSERT_TRUE(Holds(run.objects, "libpictfilter.so")) << Listing(run.objects);
    ASSERT_TRUE(Holds(run.objects, "libc.so")) << Listing(run.objects);
    EXPECT_LE(run.objects.size() + 1, kMostObjects) << Listing(run.objects);
    for (const char *decoder : {"libpfquicktime", "libavcodec", "libswscale", "libavutil", "libjpeg", "libtiff", "libgif"})
      EXPECT_FALSE(Holds(run.objects, decoder)) << decoder << " is loaded:" << Listing(run.objects);
  }
}

TEST(QuickTimeModule, ALegacyCodecIsDecodedWithoutTheModule) {
  pictconvrun::Folder folder;
  ASSERT_TRUE(pictconvrun::WriteFile(folder / "qt.pict", QuickTimePicture(false)));
  CountedRun run = RunCounting(folder, {"render", folder / "qt.pict", "-o", folder / "qt.png"});
  ASSERT_EQ(run.end.exitCode, 0) << run.end.err;
  EXPECT_LE(run.objects.size() + 1, kMostObjects) << Listing(run.objects);
  for (const char *library : kStillLibraries) EXPECT_FALSE(Holds(run.objects, library)) << Listing(run.objects);
  for (const char *library : kLibav) EXPECT_FALSE(Holds(run.objects, library)) << Listing(run.objects);
  renderprobe::Image page = renderprobe::ReadPng(folder / "qt.png");
  ASSERT_EQ(page.width, 100);
  EXPECT_EQ(page.At(5, 5), 0xFF0000u);
  EXPECT_EQ(page.At(15, 15), 0xFFFF00u);
}

TEST(QuickTimeModule, AStillImageLoadsTheModuleAndNoLibavcodec) {
  pictconvrun::Folder folder;
  ASSERT_TRUE(pictconvrun::WriteFile(folder / "qt.pict", QuickTimePicture(true)));
  CountedRun run = RunCounting(folder, {"render", folder / "qt.pict", "-o", folder / "qt.png"});
  ASSERT_EQ(run.end.exitCode, 0) << run.end.err;
  EXPECT_TRUE(Holds(run.objects, "libpfquicktime")) << Listing(run.objects);
  EXPECT_TRUE(Holds(run.objects, "libspng")) << Listing(run.objects);
  for (const char *library : kLibav) EXPECT_FALSE(Holds(run.objects, library)) << Listing(run.objects);
  EXPECT_LE(run.objects.size() + 1, kMostObjectsWithStills) << Listing(run.objects);
  renderprobe::Image page = renderprobe::ReadPng(folder / "qt.png");
  ASSERT_EQ(page.width, 100);
  EXPECT_EQ(page.At(5, 5), 0xFF0000u);
  EXPECT_EQ(page.At(15, 15), 0xFFFF00u);
}

TEST(QuickTimeModule, WithoutTheModuleTheStandInShowsAndDescriptionsAreRead) {
  pictconvrun::Folder folder;
  ASSERT_TRUE(pictconvrun::WriteFile(folder / "qt.pict", QuickTimePicture(true)));
  const std::string missing = folder / "no-such-module.so";
  ScopedEnv module("PICTFILTER_QUICKTIME_MODULE", missing);
  ChildEnd render = RunChild({PF_PICTCONV_PATH, "render", folder / "qt.pict", "-o", folder / "qt.png"});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  EXPECT_NE(render.err.find("QuickTime image 'png ': the QuickTime decoder " + missing + " cannot be loaded ("),
            std::string::npos)
      << render.err;
  renderprobe::Image page = renderprobe::ReadPng(folder / "qt.png");
  ASSERT_EQ(page.width, 100);
  EXPECT_EQ(page.At(5, 5), 0x000000u);
  EXPECT_EQ(page.At(15, 15), 0x000000u);

  ChildEnd info = RunChild({PF_PICTCONV_PATH, "info", folder / "qt.pict"}, folder / "info.txt");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(pictconvrun::ReadFile(folder / "info.txt").find("'png ' (png) 2 x 2, 24 bits"), std::string::npos)
      << pictconvrun::ReadFile(folder / "info.txt");
}

} // namespace

#endif
