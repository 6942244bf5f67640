// The gdk-pixbuf loader as programs use it: gdk-pixbuf reads a loaders cache
// made for the built module, opens pictures by file, by size and bytes fed
// in pieces, and hands back the pixels pictconv render paints, or an error.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pixbuf_support.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "support/pictconv_run.h"

using pictconvrun::Folder;
using pictconvrun::Quote;

namespace {

// gdk-pixbuf reads GDK_PIXBUF_MODULE_FILE once, when first used: the cache
// is made and named before any test runs.
class LoadersCache : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_FALSE(folder_.path.empty());
    std::string cache = folder_ / "loaders.cache";
    std::string error;
    ASSERT_TRUE(pixbuftest::QueryLoaders(PF_PIXBUF_MODULE_PATH, cache, &error)) << error;
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
  }

private:
  Folder folder_;
};

[[maybe_unused]] ::testing::Environment *const kLoadersCache = ::testing::AddGlobalTestEnvironment(new LoadersCache);

using pixbuftest::Image;
using pixbuftest::PixbufPtr;

std::string SamplePath() { return std::string(PF_SOURCE_DIR) + "/samples/sample.pict"; }

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::string s = pictconvrun::ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The picture pictconv render paints at `scale`, read back from its PNG.
Image PictconvPage(const std::string &picture, const std::string &scale = "1") {
  Folder folder;
  pictconvrun::Result r = pictconvrun::Pictconv(folder, "render " + Quote(picture) + " --scale " + scale + " -o page.png");
  EXPECT_EQ(r.status, 0) << r.err;
  GError *error = nullptr;
  PixbufPtr png(gdk_pixbuf_new_from_file((folder / "page.png").c_str(), &error));
  EXPECT_NE(png, nullptr) << pixbuftest::Why(error);
  g_clear_error(&error);
  return Image(png.get());
}

// A page of 30000 units square, far too large to paint at one pixel per
// unit, with a black square in its middle third; written into `folder`.
std::string HugePicture(const Folder &folder) {
  std::string path = folder / "huge.pict";
  WriteBytes(path, PictBuilder::Picture(2, 0, 0, 30000, 30000).Op(0x31).Rect(10000, 10000, 20000, 20000).End().bytes);
  return path;
}

// The shared corpus's pictures and the bundled sample; a picture's test is
// named after its file. Without the corpus, one case says it is skipped.
struct Picture {
  std::string name, path;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures{{"sample", SamplePath()}};
  std::error_code ec;
  if (CorpusDir().empty() || !std::filesystem::is_directory(CorpusDir(), ec)) {
    pictures.push_back({"corpus", ""});
    return pictures;
  }
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(CorpusDir(), ec))
    if (entry.is_regular_file() && entry.path().extension() != ".md") names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    std::string id;
    for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    pictures.push_back({"corpus_" + id, CorpusDir() + "/" + name});
  }
  return pictures;
}

std::string PictureName(const ::testing::TestParamInfo<Picture> &info) { return info.param.name; }

class PixbufPictures : public ::testing::TestWithParam<Picture> {
protected:
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << CorpusAbsent();
  }
};

// Opened by name, as a viewer opens it, a picture comes out as pictconv
// render paints it: the same size and the same pixels, on the same white
// page, exactly.
TEST_P(PixbufPictures, OpenedByFileEqualsPictconvRender) {
  GError *error = nullptr;
  PixbufPtr pixbuf(gdk_pixbuf_new_from_file(GetParam().path.c_str(), &error));
  ASSERT_NE(pixbuf, nullptr) << pixbuftest::Why(error);
  Image expected = PictconvPage(GetParam().path);
  pixbuftest::ExpectSameImage(Image(pixbuf.get()), expected);
}

// Bytes fed in pieces of 1, 7 and 4096 make the page that opening the file
// makes; the loader tells its size once, then prepares the pixbuf and
// updates all of it.
TEST_P(PixbufPictures, FedInPiecesEqualsOpenedByFile) {
  GError *error = nullptr;
  PixbufPtr whole(gdk_pixbuf_new_from_file(GetParam().path.c_str(), &error));
  ASSERT_NE(whole, nullptr) << pixbuftest::Why(error);
  Image expected(whole.get());
  std::vector<uint8_t> bytes = ReadBytes(GetParam().path);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    pixbuftest::FedLoad load = pixbuftest::FeedLoader(bytes, piece, "pict");
    ASSERT_TRUE(load.pixbuf) << load.error;
    EXPECT_EQ(load.sizePrepared, 1);
    EXPECT_EQ(load.preparedWidth, expected.width);
    EXPECT_EQ(load.preparedHeight, expected.height);
    EXPECT_EQ(load.areaPrepared, 1);
    EXPECT_EQ(load.updatedArea, static_cast<int64_t>(expected.width) * expected.height);
    pixbuftest::ExpectSameImage(Image(load.pixbuf.get()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PixbufPictures, ::testing::ValuesIn(Pictures()), PictureName);

// The module tells gdk-pixbuf it may load in several threads at once:
// pictures loaded in four threads together come out as loaded one by one.
TEST(PixbufThreads, LoadsInThreadsEqualLoadsInTurn) {
  std::vector<std::string> paths;
  for (const Picture &p : Pictures())
    if (!p.path.empty() && paths.size() < 12) paths.push_back(p.path);
  std::vector<Image> inTurn;
  for (const std::string &path : paths) {
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
    ASSERT_NE(pixbuf, nullptr) << path << ": " << pixbuftest::Why(error);
    inTurn.emplace_back(pixbuf.get());
  }
  std::vector<Image> together(paths.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < paths.size(); i += 4) {
        PixbufPtr pixbuf(gdk_pixbuf_new_from_file(paths[i].c_str(), nullptr));
        together[i] = Image(pixbuf.get());
      }
    });
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    pixbuftest::ExpectSameImage(together[i], inTurn[i]);
  }
}

// gdk-pixbuf knows the format by the module's own account of it.
TEST(PixbufFormat, IsListedAsScalablePictures) {
  GSList *formats = gdk_pixbuf_get_formats();
  GdkPixbufFormat *pict = nullptr;
  for (GSList *f = formats; f; f = f->next)
    if (pixbuftest::FormatName(static_cast<GdkPixbufFormat *>(f->data)) == "pict")
      pict = static_cast<GdkPixbufFormat *>(f->data);
  g_slist_free(formats);
  ASSERT_NE(pict, nullptr) << "the loaders cache lists no format 'pict'";
  EXPECT_TRUE(gdk_pixbuf_format_is_scalable(pict));
  EXPECT_FALSE(gdk_pixbuf_format_is_writable(pict));
  EXPECT_EQ(pixbuftest::Strings(gdk_pixbuf_format_get_mime_types(pict)), std::vector<std::string>{"image/x-pict"});
  EXPECT_EQ(pixbuftest::Strings(gdk_pixbuf_format_get_extensions(pict)),
            (std::vector<std::string>{"pict", "pct", "pic"}));
}

// The size is told without painting: a page far too large to paint at one
// pixel per unit still reports its size.
TEST(PixbufSize, FileInfoTellsTheFrameWithoutPainting) {
  Folder folder;
  std::string huge = HugePicture(folder);
  struct Case {
    std::string path;
    int width, height;
  } cases[] = {{SamplePath(), 320, 240}, {huge, 30000, 30000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    int width = 0, height = 0;
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(c.path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(pixbuftest::FormatName(format), "pict");
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// A size asked for is the size painted: where the scale is exact the page is
// pictconv's at that scale, pixel for pixel.
TEST(PixbufSize, AtSizeEqualsPictconvAtThatScale) {
  struct Case {
    int width, height;
    const char *scale;
    int expectWidth, expectHeight;
  } cases[] = {{160, 160, "0.5", 160, 120}, {-1, 60, "0.25", 80, 60}, {240, 400, "0.75", 240, 180},
               {640, 480, "2", 640, 480}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file_at_size(SamplePath().c_str(), c.width, c.height, &error));
    ASSERT_NE(pixbuf, nullptr) << pixbuftest::Why(error);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), c.expectWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), c.expectHeight);
    pixbuftest::ExpectSameImage(Image(pixbuf.get()), PictconvPage(SamplePath(), c.scale));
  }
}

// The scale that fits a page of `frameWidth` x `frameHeight` into `width` x
// `height`, as pictconv's --scale reads it back to the same number.
std::string FitScale(int width, int height, int frameWidth = 320, int frameHeight = 240) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g",
                std::min(width / static_cast<double>(frameWidth), height / static_cast<double>(frameHeight)));
  return text;
}

// A size that rounds comes out at exactly the size asked for: the page
// fitted into it, as pictconv paints it at that scale, less the frame's last
// part-covered row or column, or with a white one more.
TEST(PixbufSize, RoundedSizesAreTheFittedPage) {
  Folder folder;
  // A tall page painted black: its width rounds down, so the fitted page is
  // a row short of the box.
  std::string tall = folder / "tall.pict";
  WriteBytes(tall, PictBuilder::Picture(2, 0, 0, 100, 37).Op(0x31).Rect(0, 0, 100, 37).End().bytes);
  struct Case {
    std::string path;
    int frameWidth, frameHeight;
    int width, height;
    int expectWidth, expectHeight;
  } cases[] = {{SamplePath(), 320, 240, 127, 127, 127, 95},
               {SamplePath(), 320, 240, 101, 101, 101, 76},
               {SamplePath(), 320, 240, 33, 1000, 33, 25},
               {SamplePath(), 320, 240, 1000, 97, 129, 97},
               {tall, 37, 100, 20, 20, 7, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file_at_size(c.path.c_str(), c.width, c.height, &error));
    ASSERT_NE(pixbuf, nullptr) << pixbuftest::Why(error);
    Image image(pixbuf.get());
    ASSERT_EQ(image.width, c.expectWidth);
    ASSERT_EQ(image.height, c.expectHeight);
    Image page = PictconvPage(c.path, FitScale(c.expectWidth, c.expectHeight, c.frameWidth, c.frameHeight));
    ASSERT_LE(std::abs(page.width - image.width), 1);
    ASSERT_LE(std::abs(page.height - image.height), 1);
    size_t differing = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        uint32_t expected = x < page.width && y < page.height ? page.At(x, y) : 0xFFFFFFFFu;
        differing += image.At(x, y) != expected;
      }
    EXPECT_EQ(differing, 0u);
  }
}

// A box of other proportions is filled: the fitted page, stretched by
// gdk-pixbuf as it stretches any image (bilinear), and never painted larger
// than the box.
TEST(PixbufSize, StretchedSizesAreTheFittedPageStretched) {
  struct Case {
    int width, height;
  } cases[] = {{200, 50}, {50, 200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file_at_scale(SamplePath().c_str(), c.width, c.height, FALSE, &error));
    ASSERT_NE(pixbuf, nullptr) << pixbuftest::Why(error);
    Image image(pixbuf.get());
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    Folder folder;
    std::string png = folder / "fitted.png";
    pictconvrun::Result r = pictconvrun::Pictconv(
        folder, "render " + Quote(SamplePath()) + " --scale " + FitScale(c.width, c.height) + " -o fitted.png");
    ASSERT_EQ(r.status, 0) << r.err;
    PixbufPtr fitted(gdk_pixbuf_new_from_file(png.c_str(), &error));
    ASSERT_NE(fitted, nullptr) << pixbuftest::Why(error);
    PixbufPtr stretched(gdk_pixbuf_scale_simple(fitted.get(), c.width, c.height, GDK_INTERP_BILINEAR));
    EXPECT_LT(pixbuftest::MeanDifference(image, Image(stretched.get())), 1.0);
  }
}

// A thumbnail of a page too large to paint whole is painted at the
// thumbnail's size, not shrunk from the page.
TEST(PixbufSize, ThumbnailOfAPageTooLargeToPaintWhole) {
  Folder folder;
  std::string huge = HugePicture(folder);
  GError *error = nullptr;
  PixbufPtr whole(gdk_pixbuf_new_from_file(huge.c_str(), &error));
  ASSERT_EQ(whole, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY) << error->message;
  EXPECT_NE(std::string(error->message).find("too large"), std::string::npos) << error->message;
  g_clear_error(&error);

  PixbufPtr thumbnail(gdk_pixbuf_new_from_file_at_size(huge.c_str(), 128, 128, &error));
  ASSERT_NE(thumbnail, nullptr) << pixbuftest::Why(error);
  Image image(thumbnail.get());
  ASSERT_EQ(image.width, 128);
  ASSERT_EQ(image.height, 128);
  EXPECT_EQ(image.At(64, 64), 0x000000FFu);  // inside the square
  EXPECT_EQ(image.At(2, 2), 0xFFFFFFFFu);    // the page
  EXPECT_EQ(image.At(125, 64), 0xFFFFFFFFu); // right of the square
  EXPECT_EQ(image.At(64, 125), 0xFFFFFFFFu); // below it
}

// A size too large to paint, or beyond the largest scale, is an error with
// the reason, not a crash or a page of another size.
TEST(PixbufSize, SizesNoPageCanHaveAreErrors) {
  struct Case {
    int width, height, code;
    const char *reason;
  } cases[] = {{15000, 15000, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "too large"},
               {2000000, 2000000, GDK_PIXBUF_ERROR_FAILED, "no page of that size"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file_at_size(SamplePath().c_str(), c.width, c.height, &error));
    EXPECT_EQ(pixbuf, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code) << error->message;
    EXPECT_NE(std::string(error->message).find(c.reason), std::string::npos) << error->message;
    g_clear_error(&error);
  }
}

// What is not a picture, or not one that can be painted, ends in an error
// with the reason, opened by file and fed to a loader alike.
TEST(PixbufErrors, BadInputEndsInAnErrorWithItsReason) {
  std::vector<uint8_t> emptyFrame = ReadBytes(SamplePath());
  ASSERT_GT(emptyFrame.size(), 522u);
  std::fill(emptyFrame.begin() + 514, emptyFrame.begin() + 522, 0); // the frame's four words
  std::string text = "not a picture, only a line of text that is long enough to be looked at\n";
  std::vector<uint8_t> headeredText(512, 0);
  headeredText.insert(headeredText.end(), text.begin(), text.end());
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int code;
    const char *reason;
  } cases[] = {
      {"text", std::vector<uint8_t>(text.begin(), text.end()), GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not a picture"},
      {"text behind a file header", headeredText, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not a picture"},
      {"a picture of an empty frame", emptyFrame, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "frame is empty"},
      {"a frame that runs backwards",
       {0, 0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 0x11, 0x02, 0xFF, 0x0C, 0},
       GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
       "frame is empty"},
  };
  Folder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder / "bad.pict";
    WriteBytes(path, c.bytes);
    GError *error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
    EXPECT_EQ(pixbuf, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
    EXPECT_EQ(error->code, c.code) << error->message;
    EXPECT_NE(std::string(error->message).find(c.reason), std::string::npos) << error->message;
    g_clear_error(&error);

    for (size_t piece : {size_t{1}, size_t{4096}}) {
      pixbuftest::FedLoad load = pixbuftest::FeedLoader(c.bytes, piece, "pict");
      EXPECT_FALSE(load.pixbuf);
      EXPECT_EQ(load.areaPrepared, 0);
      EXPECT_EQ(load.errorCode, c.code) << load.error;
      EXPECT_NE(load.error.find(c.reason), std::string::npos) << load.error;
    }
  }
}

// A picture cut short anywhere gives what pictconv gives for it: the page
// as far as its data goes (handed on, then the load fails as a cut image's
// does, when pictconv says it is partial), or the same refusal.
TEST(PixbufErrors, CutPicturesGiveWhatPictconvGives) {
  std::vector<uint8_t> bytes = ReadBytes(SamplePath());
  ASSERT_GT(bytes.size(), 600u);
  Folder folder;
  std::string path = folder / "cut.pict";
  int pages = 0, partial = 0, refusals = 0;
  std::vector<size_t> lengths;
  for (size_t length = 0; length < bytes.size(); length += length < 560 ? 23 : 61) lengths.push_back(length);
  lengths.push_back(bytes.size());
  for (size_t length : lengths) {
    SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    WriteBytes(path, cut);
    pictconvrun::Result r = pictconvrun::Pictconv(folder, "render cut.pict -o cut.png");
    pixbuftest::FedLoad load = pixbuftest::FeedLoader(cut, 4096, "pict");
    if (r.status == 0) {
      pages++;
      ASSERT_TRUE(load.pixbuf) << load.error;
      GError *error = nullptr;
      PixbufPtr png(gdk_pixbuf_new_from_file((folder / "cut.png").c_str(), &error));
      ASSERT_NE(png, nullptr) << pixbuftest::Why(error);
      pixbuftest::ExpectSameImage(Image(load.pixbuf.get()), Image(png.get()));
    } else if (r.err.find("cut.pict: partial: ") != std::string::npos) {
      partial++;
      EXPECT_FALSE(load.pixbuf);
      EXPECT_EQ(load.errorCode, GDK_PIXBUF_ERROR_CORRUPT_IMAGE) << load.error;
      EXPECT_NE(r.err.find(load.error), std::string::npos) << load.error << " / " << r.err;
      ASSERT_TRUE(load.emitted) << "no page was handed on";
      GError *error = nullptr;
      PixbufPtr png(gdk_pixbuf_new_from_file((folder / "cut.png").c_str(), &error));
      ASSERT_NE(png, nullptr) << pixbuftest::Why(error);
      pixbuftest::ExpectSameImage(Image(load.emitted.get()), Image(png.get()));
    } else {
      refusals++;
      EXPECT_FALSE(load.pixbuf);
      EXPECT_FALSE(load.emitted);
      EXPECT_FALSE(load.error.empty());
    }
  }
  // Every kind was met: the cuts before the signature, inside the drawing,
  // and the whole picture.
  EXPECT_GT(pages, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GT(refusals, 0);
}

// A bitmap cut short: the rows that arrived are handed on, the rest of the
// page stays white, and the load fails with the reason. An opaque page has
// no alpha channel.
TEST(PixbufErrors, ACutBitmapHandsOnItsRowsAndFails) {
  constexpr int kWidth = 40, kHeight = 50, kCut = 20;
  PictBuilder b = PictBuilder::Picture(2, 0, 0, kHeight, kWidth);
  b.Align();
  b.Op(0x9A).Long(0xFF).Word(0x8000 | (4 * kWidth)).Rect(0, 0, kHeight, kWidth);
  b.Word(0).Word(1).Long(0).Long(0x00480000).Long(0x00480000); // unpacked 32-bit rows
  b.Word(16).Word(32).Word(3).Word(8).Long(0).Long(0).Long(0);
  b.Rect(0, 0, kHeight, kWidth).Rect(0, 0, kHeight, kWidth).Word(0);
  size_t cutAt = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (y == kCut) cutAt = b.bytes.size() + 7;
    for (int x = 0; x < kWidth; ++x) b.Byte(0).Byte(static_cast<unsigned>(4 * y)).Byte(static_cast<unsigned>(5 * x)).Byte(90);
  }
  std::vector<uint8_t> whole = b.End().WithFileHeader();
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(512 + cutAt));
  pixbuftest::FedLoad full = pixbuftest::FeedLoader(whole, 4096, "pict");
  ASSERT_TRUE(full.pixbuf) << full.error;
  EXPECT_FALSE(gdk_pixbuf_get_has_alpha(full.pixbuf.get()));
  for (size_t piece : {size_t{1000}, cut.size()}) {
    pixbuftest::FedLoad load = pixbuftest::FeedLoader(cut, piece, "pict");
    EXPECT_FALSE(load.pixbuf);
    EXPECT_EQ(load.errorCode, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    EXPECT_NE(load.error.find("the data ends in the bitmap at row 21 of 50"), std::string::npos) << load.error;
    EXPECT_EQ(load.areaPrepared, 1);
    ASSERT_TRUE(load.emitted);
    Image page(load.emitted.get()), expected(full.pixbuf.get());
    ASSERT_EQ(page.height, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; x += 13)
        ASSERT_EQ(page.At(x, y), y < kCut ? expected.At(x, y) : 0xFFFFFFFFu) << x << "," << y;
  }
}

// No bytes at all, fed to a loader of this format, are an error too.
TEST(PixbufErrors, NoBytesAreAnError) {
  pixbuftest::FedLoad load = pixbuftest::FeedLoader({}, 1, "pict");
  EXPECT_FALSE(load.pixbuf);
  EXPECT_FALSE(load.error.empty());
}

} // namespace
