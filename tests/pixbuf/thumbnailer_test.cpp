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
