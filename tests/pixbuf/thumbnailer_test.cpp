// The desktop's thumbnails through the installed tree: the build is staged
// (DESTDIR), gdk-pixbuf is given a loaders cache made for the staged module
// alone, and gdk-pixbuf-thumbnailer, as the thumbnailer entry runs it,
// writes the thumbnail the loader paints at that size.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pixbuf_support.h"
#include "support/child_process.h"
#include "support/pict_builder.h"
#include "support/quicktime_builder.h"
#include "support/pictconv_run.h"

using pictconvrun::Folder;
using pictconvrun::Quote;
using pixbuftest::Image;
using pixbuftest::PixbufPtr;

namespace {

std::string Output(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The build installed once into a staging folder, with a loaders cache for
// its module and its MIME additions compiled into a database of their own.
struct Stage {
  Folder folder;
  std::string root, module, cache, error;

  Stage() {
    root = folder / "stage";
    std::string log = folder / "install.log";
    std::string install = "DESTDIR=" + Quote(root) + " " + Quote(PF_CMAKE_COMMAND) + " --install " +
                          Quote(PF_BUILD_DIR) + " --prefix /usr >" + Quote(log) + " 2>&1";
    if (std::system(install.c_str()) != 0) {
      error = "cmake --install failed: " + pictconvrun::ReadFile(log);
      return;
    }
    std::error_code ec;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root, ec))
      if (entry.path().filename() == "libpixbufloader-pict.so") module = entry.path();
    if (module.empty()) {
      error = "no libpixbufloader-pict.so is installed";
      return;
    }
    // No library search path: the staged module finds the staged render
    // library by its own run path.
    cache = folder / "loaders.cache";
    if (!pixbuftest::QueryLoaders(module, cache, &error)) return;
    std::string mime = root + "/usr/share/mime";
    std::string update = Quote(PF_UPDATE_MIME_DATABASE) + " " + Quote(mime) + " >/dev/null 2>&1";
    if (std::system(update.c_str()) != 0) error = "update-mime-database fails on " + mime;
  }
};

const Stage &Staged() {
  static Stage stage;
  return stage;
}

bool Installed(const char *path) { return path[0] && access(path, X_OK) == 0; }

class Thumbnailer : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Installed(PF_GDK_PIXBUF_THUMBNAILER))
      GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not installed (Debian: libgdk-pixbuf2.0-bin; scripts/test.sh "
                      "installs it)";
    if (!Installed(PF_UPDATE_MIME_DATABASE))
      GTEST_SKIP() << "update-mime-database is not installed (Debian: shared-mime-info; scripts/test.sh installs it)";
    ASSERT_TRUE(Staged().error.empty()) << Staged().error;
  }
  std::string Share() const { return Staged().root + "/usr/share"; }

  // Runs gdk-pixbuf-thumbnailer -s 128 as the thumbnailer entry does, on
  // the staged loader and MIME data; its exit status, and its messages in
  // *messages.
  int Thumbnail(const std::string &in, const std::string &out, std::string *messages) const {
    std::string command = "GDK_PIXBUF_MODULE_FILE=" + Quote(Staged().cache) + " XDG_DATA_DIRS=" +
                          Quote(Share() + ":/usr/share") + " " + pixbuftest::GdkPixbufProgram(PF_GDK_PIXBUF_THUMBNAILER) +
                          " -s 128 " + Quote(in) + " " + Quote(out) + " 2>" + Quote(out + ".err");
    int status = std::system(command.c_str());
    *messages = pictconvrun::ReadFile(out + ".err");
    return status;
  }

  // The same at `size`, in a child whose end and peak memory are told,
  // started in `folder` when it is not empty.
  ChildEnd ThumbnailAt(int size, const std::string &in, const std::string &out, const std::string &folder = "",
                       const std::string &cache = Staged().cache) const {
    std::string command = "GDK_PIXBUF_MODULE_FILE=" + Quote(cache) + " XDG_DATA_DIRS=" +
                          Quote(Share() + ":/usr/share") + " exec env " +
                          pixbuftest::GdkPixbufProgram(PF_GDK_PIXBUF_THUMBNAILER) + " -s " + std::to_string(size) +
                          " " + Quote(in) + " " + Quote(out);
    if (!folder.empty()) command = "cd " + Quote(folder) + " && " + command;
    SmallSanitizerQuarantine quarantine;
    return RunChild({"/bin/sh", "-c", command});
  }
};

TEST_F(Thumbnailer, InstalledWhereTheDesktopLooks) {
  std::string entry = pictconvrun::ReadFile(Share() + "/thumbnailers/pictfilter.thumbnailer");
  EXPECT_NE(entry.find("[Thumbnailer Entry]\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=gdk-pixbuf-thumbnailer -s %s %u %o\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=image/x-pict;\n"), std::string::npos) << entry;
  EXPECT_TRUE(pictconvrun::Exists(Share() + "/mime/packages/pictfilter.xml"));
  // Installed in gdk-pixbuf's module folder, with no path back to the build.
  EXPECT_NE(Staged().module.find("/gdk-pixbuf-2.0/"), std::string::npos) << Staged().module;
  std::string dynamic = Output("readelf -d " + Quote(Staged().module));
  EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find(PF_BUILD_DIR), std::string::npos) << dynamic;
}

// Thumbnails at 128 of pictures known by their extension and, through the
// MIME additions, by their bytes alone (no extension; signature behind the
// file header or at the start), and by the added .pic extension for a kind
// the bytes do not tell. Each is the picture the loader paints at that
// size, pixel for pixel.
TEST_F(Thumbnailer, MakesThumbnailsOfPictures) {
  std::string sample = std::string(PF_SOURCE_DIR) + "/samples/sample.pict";
  std::string bytes = pictconvrun::ReadFile(sample);
  ASSERT_GT(bytes.size(), 512u);
  std::string headerless = bytes.substr(512);
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {{"sample.pict", bytes},
               {"with-header", bytes},
               {"no-header", headerless},
               {"prefixed.pic", std::string(640, '\0') + headerless}};
  GError *error = nullptr;
  PixbufPtr expected(gdk_pixbuf_new_from_file_at_size(sample.c_str(), 128, 128, &error));
  ASSERT_NE(expected, nullptr) << pixbuftest::Why(error);
  Folder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = folder / c.name, out = folder / (std::string(c.name) + ".png");
    std::ofstream(in, std::ios::binary) << c.bytes;
    gchar *uri = g_filename_to_uri(in.c_str(), nullptr, nullptr);
    ASSERT_NE(uri, nullptr);
    std::string messages;
    int status = Thumbnail(uri, out, &messages);
    g_free(uri);
    ASSERT_EQ(status, 0) << messages;
    PixbufPtr thumbnail(gdk_pixbuf_new_from_file(out.c_str(), &error));
    ASSERT_NE(thumbnail, nullptr) << pixbuftest::Why(error);
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail.get()), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail.get()), 96);
    pixbuftest::ExpectSameImage(Image(thumbnail.get()), Image(expected.get()));
  }
}

// A file that is not a picture gets no thumbnail, and the thumbnailer says
// so and fails.
TEST_F(Thumbnailer, RefusesWhatIsNotAPicture) {
  Folder folder;
  std::string in = folder / "notes.pict", out = folder / "notes.png";
  std::ofstream(in) << "only words, no picture\n";
  std::string messages;
  EXPECT_NE(Thumbnail(in, out, &messages), 0);
  EXPECT_FALSE(pictconvrun::Exists(out));
  EXPECT_NE(messages.find("not a picture"), std::string::npos) << messages;
}

} // namespace

namespace {

// A picture of a few hundred bytes that declares a frame of 10,000 x 10,000
// units: 400 MB of pixels at its own size.
std::vector<uint8_t> HugeFrame() {
  return PictBuilder::Picture(2, 0, 0, 10000, 10000).Op(0x31).Rect(1000, 1000, 9000, 9000).End().bytes;
}

} // namespace

// The loader holds what a page costs to the budget of the desktop's
// loaders: a page beyond it is refused before its memory is taken, and a
// thumbnail of the same picture is still made.
TEST_F(Thumbnailer, AHugeFrameIsRefusedWithinTheLoadersBudget) {
  Folder folder;
  std::string in = folder / "huge.pict";
  ASSERT_TRUE(pictconvrun::WriteFile(in, HugeFrame()));
  ChildEnd whole = ThumbnailAt(10000, in, folder / "whole.png");
  EXPECT_NE(whole.exitCode, 0) << whole.err;
  EXPECT_FALSE(pictconvrun::Exists(folder / "whole.png"));
#ifndef PF_UNDER_ASAN
  EXPECT_LE(whole.peakRssKb, 300L * 1024) << "the refused page was taken";
#endif
  ChildEnd small = ThumbnailAt(128, in, folder / "small.png");
  EXPECT_EQ(small.exitCode, 0) << small.err;
  EXPECT_TRUE(pictconvrun::Exists(folder / "small.png"));
}

// A library planted in the folder the thumbnailer works in (a download
// folder), under the names of the filter and the QuickTime decoder, is
// never loaded: the loader's libraries come from where they are installed.
TEST_F(Thumbnailer, LoadsNoLibraryPlantedInItsWorkingFolder) {
  Folder folder;
  std::string work = folder / "downloads", mark = folder / "mark";
  ASSERT_EQ(std::system(("mkdir -p " + Quote(work + "/pictfilter")).c_str()), 0);
  for (const char *name : {"libpfquicktime.so", "pictfilter/libpfquicktime.so", "libpictfilter.so.0",
                           "pictfilter/libpictfilter.so.0"})
    ASSERT_EQ(std::system(("cp " + Quote(PF_PLANTED_MODULE_PATH) + " " + Quote(work + "/" + name)).c_str()), 0);
  // A QuickTime image of 2 x 2 raw pixels, which the decoder is wanted for.
  qtbuild::QuickTimeImage image;
  image.width = image.height = 2;
  image.data = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  std::string picture = work + "/qt.pict";
  ASSERT_TRUE(pictconvrun::WriteFile(picture, qtbuild::PictureWithStandIn(image, 0, 0, 20, 20)));
  ScopedEnv markAt("PF_PLANTED_MARK", mark);
  {
    ScopedEnv preload("LD_PRELOAD", PF_PLANTED_MODULE_PATH);
    RunChild({"/bin/sh", "-c", "true"});
  }
  ASSERT_TRUE(pictconvrun::Exists(mark)) << "the planted library leaves no mark when it is loaded";
  std::remove(mark.c_str());
  // The staged install as it is, and a copy of it without the decoder.
  std::string bare = folder / "bare", bareCache = folder / "bare.cache", error;
  ASSERT_EQ(std::system(("cp -a " + Quote(Staged().root) + " " + Quote(bare)).c_str()), 0);
  std::string bareModule;
  std::error_code ec;
  std::vector<std::string> decoders;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(bare, ec)) {
    if (entry.path().filename() == "libpfquicktime.so") decoders.push_back(entry.path());
    if (entry.path().filename() == "libpixbufloader-pict.so") bareModule = entry.path();
  }
  ASSERT_FALSE(decoders.empty());
  for (const std::string &decoder : decoders) std::remove(decoder.c_str());
  ASSERT_TRUE(pixbuftest::QueryLoaders(bareModule, bareCache, &error)) << error;
  for (const std::string &cache : {Staged().cache, bareCache}) {
    SCOPED_TRACE(cache);
    std::remove((work + "/qt.png").c_str());
    ChildEnd end = ThumbnailAt(128, "qt.pict", "qt.png", work, cache);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_TRUE(pictconvrun::Exists(work + "/qt.png"));
    EXPECT_FALSE(pictconvrun::Exists(mark)) << "the planted library was loaded";
    std::remove(mark.c_str());
  }
}
