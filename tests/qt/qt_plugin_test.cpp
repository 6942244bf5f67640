// The Qt plugin as Qt programs use it: QImageReader on the offscreen
// platform, with no display, finds the plugin on QT_PLUGIN_PATH, knows
// pictures by name and by content, and reads the pixels pictconv render
// paints, at the sizes and parts asked for, or fails with the reason.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PF_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_LEAK_CHECKED 1
#endif
#endif
#ifdef PF_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "pictfilter/pictrender.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "support/pictconv_run.h"

using pictconvrun::Folder;
using pictconvrun::Quote;

namespace {

// Where this run expects the plugin to come from: the build folder, or the
// staged install a second run of this program is pointed at.
std::string PluginFolder() {
  const char *staged = std::getenv("PF_QT_TEST_PLUGIN_PATH");
  return staged && *staged ? staged : PF_QT_BUILT_PLUGINS;
}

// The plugin's warnings, as Qt's message handler receives them.
QStringList &Warnings() {
  static QStringList warnings;
  return warnings;
}

// Qt's own messages go to standard error as usual.
void Capture(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtWarningMsg && context.category && std::string(context.category).rfind("pictfilter.", 0) == 0)
    Warnings().append(message);
  else
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

std::string SamplePath() { return std::string(PF_SOURCE_DIR) + "/samples/sample.pict"; }

QString Q(const std::string &s) { return QString::fromStdString(s); }

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

QByteArray ReadBytes(const std::string &path) {
  std::string s = pictconvrun::ReadFile(path);
  return QByteArray(s.data(), static_cast<int>(s.size()));
}

// What a read gave: the image (null on failure), the reader's error and the
// plugin's warnings on the way.
struct Read {
  QImage image;
  QImageReader::ImageReaderError error = QImageReader::UnknownError;
  QStringList warnings;
};

template <typename Setup>
Read ReadWith(QImageReader &reader, Setup setup) {
  Warnings().clear();
  setup(reader);
  Read r;
  r.image = reader.read();
  r.error = reader.error();
  r.warnings = Warnings();
  return r;
}

Read ReadFile(const std::string &path, void (*setup)(QImageReader &) = [](QImageReader &) {}) {
  QImageReader reader(Q(path));
  return ReadWith(reader, setup);
}

// The page pictconv render paints at `scale`, read back from its PNG by
// Qt's own PNG reader; null when pictconv makes none. (A page drawn only in
// part is written, and pictconv still says that it failed.)
QImage PictconvPage(const std::string &picture, const std::string &scale = "1", const std::string &more = "") {
  Folder folder;
  pictconvrun::Pictconv(folder, "render " + Quote(picture) + " --scale " + scale + " " + more + " -o page.png");
  if (!pictconvrun::Exists(folder / "page.png")) return QImage();
  QImage png(Q(folder / "page.png"), "png");
  EXPECT_FALSE(png.isNull()) << "Qt cannot read pictconv's PNG";
  return png;
}

// The scale, as pictconv's --scale reads it back to the same number.
std::string ScaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", scale);
  return text;
}

// Compares two images pixel for pixel as 0xAARRGGBB (opaque ones as RGB32).
void ExpectSamePixels(const QImage &actual, const QImage &expected) {
  ASSERT_FALSE(actual.isNull());
  ASSERT_FALSE(expected.isNull());
  ASSERT_EQ(actual.size(), expected.size());
  const QImage::Format format = actual.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  QImage a = actual.convertToFormat(format), e = expected.convertToFormat(format);
  size_t differing = 0;
  int fx = 0, fy = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != e.pixel(x, y) && differing++ == 0) fx = x, fy = y;
  if (differing) {
    char at[96];
    std::snprintf(at, sizeof at, "first at %d,%d: %08X, expected %08X", fx, fy, a.pixel(fx, fy), e.pixel(fx, fy));
    ADD_FAILURE() << differing << " of " << a.width() * a.height() << " pixels differ; " << at;
  }
}

// The mean difference of the colour channels, 0 to 255.
double MeanDifference(const QImage &actual, const QImage &expected) {
  if (actual.size() != expected.size() || actual.isNull()) return 255;
  QImage a = actual.convertToFormat(QImage::Format_RGB32), e = expected.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = e.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

bool AnyContains(const QStringList &lines, const char *text) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(QLatin1String(text)); });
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

class QtPictures : public ::testing::TestWithParam<Picture> {
protected:
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << CorpusAbsent();
  }
};

// Read by name, as a viewer reads it, a picture is pictconv render's page:
// the same pixels on the same white page, exactly, opaque, at the same
// resolution; read from bytes with no name, Qt knows it by its content and
// gets the same page. A picture pictconv cannot paint fails here too.
TEST_P(QtPictures, ReadEqualsPictconvRender) {
  QImage expected = PictconvPage(GetParam().path);
  Read byName = ReadFile(GetParam().path);
  if (expected.isNull()) {
    EXPECT_TRUE(byName.image.isNull());
    EXPECT_FALSE(byName.warnings.isEmpty());
    return;
  }
  ASSERT_FALSE(byName.image.isNull()) << byName.warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(byName.image.format(), QImage::Format_RGB32);
  ExpectSamePixels(byName.image, expected);
  EXPECT_EQ(byName.image.dotsPerMeterX(), expected.dotsPerMeterX());
  EXPECT_EQ(byName.image.dotsPerMeterY(), expected.dotsPerMeterY());

  QByteArray bytes = ReadBytes(GetParam().path);
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader reader(&buffer);
  EXPECT_EQ(reader.format(), QByteArray("pict"));
  Read fromBytes = ReadWith(reader, [](QImageReader &) {});
  ExpectSamePixels(fromBytes.image, expected);
}

// Scaled to 256 pixels wide, of its own proportions as Qt programs work
// them out (QSize::scaled, which rounds down), a picture is 256 pixels wide,
// painted at that scale (not shrunk from the page): pictconv's page at that
// scale, less its last part-covered row.
TEST_P(QtPictures, ScaledTo256WideIsPaintedAtThatScale) {
  QImageReader probe(Q(GetParam().path));
  QSize natural = probe.size();
  if (!natural.isValid()) GTEST_SKIP() << "not a picture Qt can size";
  double scale = 256.0 / natural.width();
  if (scale > 64) GTEST_SKIP() << "beyond the largest scale";
  QImage page = PictconvPage(GetParam().path, ScaleText(scale));
  if (page.isNull()) GTEST_SKIP() << "pictconv cannot paint it at that scale";
  int height = natural.scaled(QSize(256, 1 << 24), Qt::KeepAspectRatio).height();
  if (height < 1) GTEST_SKIP() << "less than a pixel high at 256 wide";
  QImageReader reader(Q(GetParam().path));
  Read r = ReadWith(reader, [&](QImageReader &q) { q.setScaledSize(QSize(256, height)); });
  ASSERT_FALSE(r.image.isNull()) << r.warnings.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(r.image.size(), QSize(256, height));
  ASSERT_LE(std::abs(page.height() - height), 1);
  QImage expected(256, height, QImage::Format_RGB32);
  expected.fill(Qt::white);
  for (int y = 0; y < std::min(height, page.height()); ++y)
    for (int x = 0; x < std::min(256, page.width()); ++x) expected.setPixel(x, y, page.pixel(x, y));
  ExpectSamePixels(r.image, expected);
}

// Cut to half its length, a picture gives the page its first half holds,
// exactly as pictconv paints that half, and says why it is not whole as
// pictconv says it ("NAME: partial: reason"); where pictconv paints no page
// of it, Qt gets a null image and the reason, naming the file (or, cut
// inside its header, finds no reader for it).
TEST_P(QtPictures, HalfAPictureGivesPictconvsPageOfThatHalf) {
  QByteArray bytes = ReadBytes(GetParam().path);
  Folder folder;
  std::string cut = folder / "half.pict";
  WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  pictconvrun::Result said = pictconvrun::Pictconv(folder.path, "render half.pict -o page.png");
  QImage expected;
  if (pictconvrun::Exists(folder / "page.png")) expected = QImage(Q(folder / "page.png"), "png");
  Read r = ReadFile(cut);
  std::string warnings = r.warnings.join(QLatin1Char('\n')).toStdString();
  if (expected.isNull()) {
    EXPECT_TRUE(r.image.isNull());
    // Cut inside its header, it is not a picture at all: no reader takes it.
    if (said.err.find("not a picture") != std::string::npos) {
      EXPECT_EQ(r.error, QImageReader::UnsupportedFormatError) << warnings;
      return;
    }
    EXPECT_EQ(r.error, QImageReader::InvalidDataError);
    EXPECT_TRUE(AnyContains(r.warnings, "half.pict")) << warnings;
    return;
  }
  ExpectSamePixels(r.image, expected);
  EXPECT_TRUE(AnyContains(r.warnings, "half.pict")) << warnings;
  if (said.err.find("half.pict: partial: ") != std::string::npos) {
    EXPECT_TRUE(AnyContains(r.warnings, "half.pict: partial: ")) << warnings << "\npictconv: " << said.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, QtPictures, ::testing::ValuesIn(Pictures()), PictureName);

// Programs read images in threads of their own (viewers' and thumbnailers'
// loaders): pictures read in four threads at once come out as read in turn.
TEST(QtThreads, ReadsInThreadsEqualReadsInTurn) {
  std::vector<std::string> paths;
  for (const Picture &p : Pictures())
    if (!p.path.empty() && paths.size() < 12) paths.push_back(p.path);
  std::vector<QImage> inTurn;
  for (const std::string &path : paths) inTurn.push_back(QImageReader(Q(path)).read());
  std::vector<QImage> together(paths.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < paths.size(); i += 4) together[i] = QImageReader(Q(paths[i])).read();
    });
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    if (inTurn[i].isNull()) {
      EXPECT_TRUE(together[i].isNull());
      continue;
    }
    ExpectSamePixels(together[i], inTurn[i]);
  }
}

// Qt 6 holds a reader's images to an allocation limit of its own (128 MB
// by default), below the loaders' budget: while one of these lives, the
// limit is the one given (0: none), so that the plugin's own bounds show.
struct AllocationLimit {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  explicit AllocationLimit(int megabytes) : saved(QImageReader::allocationLimit()) {
    QImageReader::setAllocationLimit(megabytes);
  }
  ~AllocationLimit() { QImageReader::setAllocationLimit(saved); }
  int saved;
#else
  explicit AllocationLimit(int) {}
#endif
  AllocationLimit(const AllocationLimit &) = delete;
  AllocationLimit &operator=(const AllocationLimit &) = delete;
};

// A page of 30000 units square, far too large to paint at one pixel per
// unit, with a black square in its middle third.
std::string HugePicture(const Folder &folder) {
  std::string path = folder / "huge.pict";
  WriteBytes(path, PictBuilder::Picture(2, 0, 0, 30000, 30000).Op(0x31).Rect(10000, 10000, 20000, 20000).End().bytes);
  return path;
}

// Qt lists the format and its MIME type, and takes the plugin from the
// folder QT_PLUGIN_PATH names.
TEST(QtFormats, PictIsListedAndTheRightPluginIsLoaded) {
  QList<QByteArray> formats = QImageReader::supportedImageFormats();
  for (const char *key : {"pict", "pct", "pic"}) EXPECT_TRUE(formats.contains(key)) << key;
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-pict"));
  // The plugin is loaded by the first read; the one mapped is ours.
  Read r = ReadFile(SamplePath());
  ASSERT_FALSE(r.image.isNull());
  std::string maps = pictconvrun::ReadFile("/proc/self/maps");
  std::string expected = std::filesystem::canonical(PluginFolder() + "/imageformats/libqpict.so").string();
  EXPECT_NE(maps.find(expected), std::string::npos) << "libqpict.so is not mapped from " << expected;
  ExpectSamePixels(r.image, PictconvPage(SamplePath()));
}

// A picture is known by its content wherever the signature may lie (at
// byte 10, behind the 512-byte file header, or version 2 behind a further
// 128 bytes); other data is not taken for one.
TEST(QtFormats, PicturesAreKnownByContent) {
  PictBuilder v1 = PictBuilder::Picture(1, 0, 0, 20, 30).Op(0x31).Rect(2, 2, 10, 10).End();
  PictBuilder v2 = PictBuilder::Picture(2, 0, 0, 20, 30).Op(0x31).Rect(2, 2, 10, 10).End();
  std::string text = "not a picture, only a line of text that is long enough to be looked at\n";
  QByteArray png;
  {
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&out, "png");
  }
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    bool picture;
  } cases[] = {
      {"version 1", v1.bytes, true},
      {"version 2", v2.bytes, true},
      {"version 1 behind a file header", v1.WithFileHeader(), true},
      {"version 2 behind a file header", v2.WithFileHeader(), true},
      {"version 2 behind two headers", v2.WithFileHeader(128), true},
      {"version 1 behind two headers", v1.WithFileHeader(128), false},
      {"text", std::vector<uint8_t>(text.begin(), text.end()), false},
      {"a PNG image", std::vector<uint8_t>(png.begin(), png.end()), false},
      {"a version 2 signature cut short", std::vector<uint8_t>(v2.bytes.begin(), v2.bytes.begin() + 14), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes(reinterpret_cast<const char *>(c.bytes.data()), static_cast<int>(c.bytes.size()));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(QImageReader::imageFormat(&buffer) == "pict", c.picture) << QImageReader::imageFormat(&buffer).data();
    if (!c.picture) continue;
    QImageReader reader(&buffer);
    Read r = ReadWith(reader, [](QImageReader &) {});
    ASSERT_FALSE(r.image.isNull()) << r.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.image.size(), QSize(30, 20));
    EXPECT_EQ(r.image.pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(r.image.pixel(20, 15), 0xFFFFFFFFu);
  }
}

// A picture is read whatever it is named: by its key (.pct, and .pic,
// which other readers claim too) or by its content (no extension, or
// another reader's).
TEST(QtFormats, PicturesAreReadWhateverTheirName) {
  Folder folder;
  QImage expected = PictconvPage(SamplePath());
  QByteArray bytes = ReadBytes(SamplePath());
  for (const char *name : {"sample.pct", "sample.pic", "sample", "sample.png"}) {
    SCOPED_TRACE(name);
    std::string path = folder / name;
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Read r = ReadFile(path);
    ExpectSamePixels(r.image, expected);
  }
}

// Viewers ask for the size before they ask whether the data can be read,
// then read (a viewer's loader does so on the bytes it holds, under the
// format its name suggests): looking leaves the device where it was, and a
// picture sized first is still one, and still reads; data that is not a
// picture stays unreadable however it was asked about.
TEST(QtFormats, ASizeAskedFirstLeavesThePictureReadable) {
  QByteArray sample = ReadBytes(SamplePath());
  QByteArray text("not a picture, only a line of text that is long enough to be looked at\n");
  QImage expected = PictconvPage(SamplePath());
  struct Case {
    const char *name;
    QByteArray *bytes;
    const char *format;
    bool picture;
  } cases[] = {
      {"a picture, by its content", &sample, "", true},
      {"a picture named .pct", &sample, "pct", true},
      {"a picture named .pic", &sample, "pic", true},
      {"text named .pct", &text, "pct", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QBuffer buffer(c.bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, c.format);
    EXPECT_EQ(reader.canRead(), c.picture);
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(reader.size(), c.picture ? QSize(320, 240) : QSize());
    EXPECT_EQ(reader.canRead(), c.picture);
    EXPECT_EQ(reader.canRead(), c.picture) << "asked twice";
    Read r = ReadWith(reader, [](QImageReader &) {});
    if (!c.picture) {
      EXPECT_TRUE(r.image.isNull());
      continue;
    }
    ExpectSamePixels(r.image, expected);
  }
  // By name, from the file itself.
  QImageReader reader(Q(SamplePath()));
  EXPECT_EQ(reader.size(), QSize(320, 240));
  EXPECT_TRUE(reader.canRead());
  ExpectSamePixels(reader.read(), expected);
}

// The size is told from the drawing header, without painting: a page far
// too large to paint at one pixel per unit still has its size, a read of
// it fails with the reason, and a read at a thumbnail's size paints it.
TEST(QtSize, SizeIsToldWithoutPainting) {
  Folder folder;
  std::string huge = HugePicture(folder);
  struct Case {
    std::string path;
    QSize size;
  } cases[] = {{SamplePath(), QSize(320, 240)}, {huge, QSize(30000, 30000)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    QImageReader reader(Q(c.path));
    EXPECT_EQ(reader.format(), QByteArray("pict"));
    EXPECT_EQ(reader.size(), c.size);
    for (QImageIOHandler::ImageOption option :
         {QImageIOHandler::Size, QImageIOHandler::ScaledSize, QImageIOHandler::ClipRect,
          QImageIOHandler::ScaledClipRect, QImageIOHandler::BackgroundColor, QImageIOHandler::ImageFormat})
      EXPECT_TRUE(reader.supportsOption(option)) << option;
    EXPECT_FALSE(reader.supportsOption(QImageIOHandler::Animation));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_RGB32);
  }

  AllocationLimit none(0);
  Read whole = ReadFile(huge);
  EXPECT_TRUE(whole.image.isNull());
  EXPECT_EQ(whole.error, QImageReader::InvalidDataError);
  EXPECT_TRUE(AnyContains(whole.warnings, "huge.pict")) << whole.warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(AnyContains(whole.warnings, "too large")) << whole.warnings.join(QLatin1Char('\n')).toStdString();

  Read thumbnail = ReadFile(huge, [](QImageReader &r) { r.setScaledSize(QSize(128, 128)); });
  ASSERT_FALSE(thumbnail.image.isNull()) << thumbnail.warnings.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(thumbnail.image.size(), QSize(128, 128));
  EXPECT_EQ(thumbnail.image.pixel(64, 64), 0xFF000000u);  // inside the square
  EXPECT_EQ(thumbnail.image.pixel(2, 2), 0xFFFFFFFFu);    // the page
  EXPECT_EQ(thumbnail.image.pixel(125, 64), 0xFFFFFFFFu); // right of the square
}

// The loaders' memory budget bounds a read: a page that pictconv would paint
// but which needs more than the budget fails with the reason, and the same
// picture at a tenth of the size is painted.
TEST(QtSize, AReadIsBoundedByTheLoadersBudget) {
  Folder folder;
  std::string large = folder / "large.pict";
  // 9000 x 9000 pixels: 324 MB of page, under the page limit.
  WriteBytes(large, PictBuilder::Picture(2, 0, 0, 9000, 9000).Op(0x31).Rect(3000, 3000, 6000, 6000).End().bytes);
  ASSERT_GT(9000ull * 9000 * 4, uint64_t{PICTRENDER_LOADER_MEMORY_BUDGET});
  AllocationLimit none(0);
  Read whole = ReadFile(large);
  EXPECT_TRUE(whole.image.isNull());
  EXPECT_TRUE(AnyContains(whole.warnings, "large.pict")) << whole.warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(AnyContains(whole.warnings, "memory budget")) << whole.warnings.join(QLatin1Char('\n')).toStdString();
  Read tenth = ReadFile(large, [](QImageReader &r) { r.setScaledSize(QSize(900, 900)); });
  ASSERT_FALSE(tenth.image.isNull()) << tenth.warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(tenth.image.pixel(450, 450), 0xFF000000u);
}

// Under Qt 6 a read is held to the program's image allocation limit, as
// Qt's own readers are: with a limit of 1 MB, the page of 320 x 240 (300 KB)
// reads, while the same page asked for at 1024 x 768 (3 MB), or a part of
// it that needs that page painted, fails with the reason; with no limit it
// reads again.
TEST(QtSize, Qt6sAllocationLimitHoldsForPictures) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
  GTEST_SKIP() << "Qt 5 has no allocation limit";
#else
  AllocationLimit one(1);
  Read small = ReadFile(SamplePath());
  EXPECT_FALSE(small.image.isNull()) << small.warnings.join(QLatin1Char('\n')).toStdString();
  for (auto setup : {+[](QImageReader &r) { r.setScaledSize(QSize(1024, 768)); },
                     +[](QImageReader &r) {
                       r.setScaledSize(QSize(1024, 768));
                       r.setScaledClipRect(QRect(0, 0, 10, 10));
                     }}) {
    Read large = ReadFile(SamplePath(), setup);
    EXPECT_TRUE(large.image.isNull());
    EXPECT_EQ(large.error, QImageReader::InvalidDataError);
    EXPECT_TRUE(AnyContains(large.warnings, "sample.pict: a page of 1024 x 768 pixels is larger than Qt's image allocation limit of 1 MB"))
        << large.warnings.join(QLatin1Char('\n')).toStdString();
  }
  AllocationLimit none(0);
  Read unbounded = ReadFile(SamplePath(), [](QImageReader &r) { r.setScaledSize(QSize(1024, 768)); });
  EXPECT_EQ(unbounded.image.size(), QSize(1024, 768));
#endif
}

// A size asked for is the size painted: where the scale is exact, pictconv's
// page at that scale, pixel for pixel, at that scale's resolution; a size
// of other proportions is the fitted page stretched to it (as Qt stretches
// images itself), never a page painted larger than asked.
TEST(QtScaled, ScaledSizesArePaintedAtTheirScale) {
  struct Case {
    QSize size;
    const char *scale;
  } exact[] = {{QSize(160, 120), "0.5"}, {QSize(80, 60), "0.25"}, {QSize(640, 480), "2"}};
  for (const Case &c : exact) {
    SCOPED_TRACE(c.scale);
    QImageReader reader(Q(SamplePath()));
    Read r = ReadWith(reader, [&](QImageReader &q) { q.setScaledSize(c.size); });
    QImage expected = PictconvPage(SamplePath(), c.scale);
    ExpectSamePixels(r.image, expected);
    EXPECT_EQ(r.image.dotsPerMeterX(), expected.dotsPerMeterX());
  }
  for (QSize size : {QSize(200, 50), QSize(50, 200)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    QImageReader reader(Q(SamplePath()));
    Read r = ReadWith(reader, [&](QImageReader &q) { q.setScaledSize(size); });
    ASSERT_EQ(r.image.size(), size);
    double scale = std::min(size.width() / 320.0, size.height() / 240.0);
    QImage fitted = PictconvPage(SamplePath(), ScaleText(scale));
    QImage stretched = fitted.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(MeanDifference(r.image, stretched), 1.0);
  }
}

// A part of the page, in the page's pixels (ClipRect) or in the scaled
// page's (ScaledClipRect), is that part of pictconv's page at the scale
// asked for: painted at that scale, so a part enlarged is as sharp as the
// page painted large.
TEST(QtScaled, ClippedPartsArePartsOfThePageAtTheirScale) {
  struct Case {
    const char *name;
    QRect clip;
    QSize scaled;
    QRect scaledClip;
    const char *scale;
    QRect part; // of pictconv's page at that scale
  } cases[] = {
      {"a part", QRect(40, 30, 100, 80), QSize(), QRect(), "1", QRect(40, 30, 100, 80)},
      {"a part halved", QRect(40, 30, 100, 80), QSize(50, 40), QRect(), "0.5", QRect(20, 15, 50, 40)},
      {"a part enlarged", QRect(40, 30, 100, 80), QSize(400, 320), QRect(), "4", QRect(160, 120, 400, 320)},
      {"a part of the halved page", QRect(), QSize(160, 120), QRect(10, 20, 60, 50), "0.5", QRect(10, 20, 60, 50)},
      {"a part of a part, doubled", QRect(100, 100, 100, 100), QSize(200, 200), QRect(50, 0, 100, 80), "2",
       QRect(250, 200, 100, 80)},
      {"a part reaching past the page", QRect(300, 200, 40, 60), QSize(), QRect(), "1", QRect(300, 200, 40, 60)},
      {"a part reaching past the page, halved", QRect(300, 200, 40, 60), QSize(20, 30), QRect(), "0.5",
       QRect(150, 100, 20, 30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QImageReader reader(Q(SamplePath()));
    Read r = ReadWith(reader, [&](QImageReader &q) {
      if (c.clip.isValid()) q.setClipRect(c.clip);
      if (c.scaled.isValid()) q.setScaledSize(c.scaled);
      if (c.scaledClip.isValid()) q.setScaledClipRect(c.scaledClip);
    });
    // The page's part; white beyond the page.
    QImage page = PictconvPage(SamplePath(), c.scale).convertToFormat(QImage::Format_RGB32);
    QImage part(c.part.size(), QImage::Format_RGB32);
    part.fill(Qt::white);
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x)
        if (page.rect().contains(c.part.x() + x, c.part.y() + y))
          part.setPixel(x, y, page.pixel(c.part.x() + x, c.part.y() + y));
    ExpectSamePixels(r.image, part);
  }
  Read outside = ReadFile(SamplePath(), [](QImageReader &q) { q.setClipRect(QRect(400, 300, 10, 10)); });
  EXPECT_TRUE(outside.image.isNull());
  EXPECT_TRUE(AnyContains(outside.warnings, "outside the page"));
}

// A transparent background colour asks for a transparent page (ARGB32,
// transparent where nothing was drawn), an opaque colour a page of that
// colour, as pictconv paints them; a colour partly transparent lies under
// the transparent page; white is the ordinary page.
TEST(QtBackground, TheBackgroundColourChoosesThePage) {
  QImage expected = PictconvPage(SamplePath(), "1", "--background transparent").convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(expected.isNull());
  int clear = 0, solid = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      clear += qAlpha(expected.pixel(x, y)) == 0;
      solid += qAlpha(expected.pixel(x, y)) == 255;
    }
  ASSERT_GT(clear, 0);
  ASSERT_GT(solid, 0);

  QImageReader transparent(Q(SamplePath()));
  transparent.setBackgroundColor(Qt::transparent);
  EXPECT_EQ(transparent.imageFormat(), QImage::Format_ARGB32);
  QImage image = transparent.read();
  ASSERT_EQ(image.format(), QImage::Format_ARGB32);
  ExpectSamePixels(image, expected);

  QImageReader red(Q(SamplePath()));
  red.setBackgroundColor(QColor(255, 0, 0));
  EXPECT_EQ(red.imageFormat(), QImage::Format_RGB32);
  QImage onRed = red.read();
  EXPECT_EQ(onRed.format(), QImage::Format_RGB32);
  ExpectSamePixels(onRed, PictconvPage(SamplePath(), "1", "--background '#ff0000'"));

  // Stretched, the page keeps its format, and what is clear stays clear.
  QImageReader stretched(Q(SamplePath()));
  stretched.setBackgroundColor(Qt::transparent);
  stretched.setScaledSize(QSize(200, 50));
  QImage thin = stretched.read();
  ASSERT_EQ(thin.size(), QSize(200, 50));
  EXPECT_EQ(thin.format(), QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(thin.pixel(0, 0)), qAlpha(expected.pixel(0, 0)));

  QImageReader white(Q(SamplePath()));
  white.setBackgroundColor(Qt::white);
  ExpectSamePixels(white.read(), PictconvPage(SamplePath()));

  for (QColor colour : {QColor(0, 0, 255, 128), QColor(0, 255, 0, 1)}) {
    SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
    QImageReader over(Q(SamplePath()));
    over.setBackgroundColor(colour);
    QImage laid = over.read();
    ASSERT_EQ(laid.size(), expected.size());
    EXPECT_EQ(laid.format(), QImage::Format_ARGB32);
    for (int y = 0; y < laid.height(); ++y)
      for (int x = 0; x < laid.width(); ++x) {
        QRgb e = expected.pixel(x, y);
        if (qAlpha(e) == 0) {
          ASSERT_EQ(laid.pixel(x, y), colour.rgba()) << x << "," << y;
        } else if (qAlpha(e) == 255) {
          ASSERT_EQ(laid.pixel(x, y), e) << x << "," << y;
        }
      }
  }
}

// Data that is not a picture is not taken for one, whatever its name: Qt
// finds no reader for it and says so. A picture that cannot be painted
// gives a null image and Qt's error for bad data, and a warning naming the
// file and the reason.
TEST(QtErrors, BadInputGivesANullImageAndTheReason) {
  QByteArray sample = ReadBytes(SamplePath());
  ASSERT_GT(sample.size(), 522);
  std::vector<uint8_t> emptyFrame(sample.begin(), sample.end());
  std::fill(emptyFrame.begin() + 514, emptyFrame.begin() + 522, 0); // the frame's four words
  std::string text = "not a picture, only a line of text that is long enough to be looked at\n";
  std::vector<uint8_t> headeredText(512, 0);
  headeredText.insert(headeredText.end(), text.begin(), text.end());
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason; // null: not a picture
  } cases[] = {
      {"text", std::vector<uint8_t>(text.begin(), text.end()), nullptr},
      {"text behind a file header", headeredText, nullptr},
      {"nothing", {}, nullptr},
      {"a picture of an empty frame", emptyFrame, "frame is empty"},
      {"a frame that runs backwards", {0, 0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 0x11, 0x02, 0xFF, 0x0C, 0}, "frame is empty"},
  };
  Folder folder;
  for (const Case &c : cases)
    for (const char *name : {"bad.pict", "bad.pic", "bad"}) {
      SCOPED_TRACE(std::string(c.name) + " as " + name);
      std::string path = folder / name;
      WriteBytes(path, c.bytes);
      Read r = ReadFile(path);
      EXPECT_TRUE(r.image.isNull());
      std::string said = r.warnings.join(QLatin1Char('\n')).toStdString();
      if (!c.reason) {
        EXPECT_EQ(r.error, QImageReader::UnsupportedFormatError);
        EXPECT_TRUE(r.warnings.isEmpty()) << said;
        continue;
      }
      EXPECT_EQ(r.error, QImageReader::InvalidDataError);
      EXPECT_TRUE(AnyContains(r.warnings, c.reason)) << said;
      EXPECT_TRUE(AnyContains(r.warnings, name)) << said;
    }
}

// A picture cut short gives the page its data holds, as pictconv paints
// that data, and a warning that it is cut short; one cut inside its
// header, whatever pictconv makes of it.
TEST(QtErrors, ATruncatedPictureGivesWhatItHolds) {
  QByteArray sample = ReadBytes(SamplePath());
  Folder folder;
  for (int length : {530, 600, 1000, static_cast<int>(sample.size()) - 2}) {
    SCOPED_TRACE(length);
    std::string path = folder / "cut.pict";
    WriteBytes(path, std::vector<uint8_t>(sample.begin(), sample.begin() + length));
    QImage expected = PictconvPage(path);
    Read r = ReadFile(path);
    std::string said = r.warnings.join(QLatin1Char('\n')).toStdString();
    if (expected.isNull()) {
      EXPECT_TRUE(r.image.isNull());
      EXPECT_TRUE(AnyContains(r.warnings, "cut.pict")) << said;
      continue;
    }
    ExpectSamePixels(r.image, expected);
    EXPECT_TRUE(AnyContains(r.warnings, "cut.pict")) << said;
    EXPECT_TRUE(AnyContains(r.warnings, "cut short") || AnyContains(r.warnings, "ended")) << said;
  }
}

// The install: the plugin's component with the libraries it needs (the
// filter's and the render library's runtime components, as their packages
// hold them) staged under the prefix /usr, the plugin lands in Qt's own
// plugins folder, and a second run of this program, pointed at the staged
// folder, finds and reads through the staged plugin, which finds the staged
// render library by its own run path.
TEST(QtInstall, TheStagedPluginIsWhereQtLooksAndReads) {
  if (std::getenv("PF_QT_TEST_PLUGIN_PATH")) GTEST_SKIP() << "this run is the staged one";
  Folder folder;
  std::string root = folder / "stage", log = folder / "install.log";
  for (const char *component : {"Runtime", "RenderRuntime", "QtPlugin"}) {
    std::string install = "DESTDIR=" + Quote(root) + " " + Quote(PF_CMAKE_COMMAND) + " --install " +
                          Quote(PF_BUILD_DIR) + " --prefix /usr --component " + component + " >" + Quote(log) + " 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << component << ": " << pictconvrun::ReadFile(log);
  }
  std::string plugins = root + PF_QT_SYSTEM_PLUGINS;
  ASSERT_TRUE(pictconvrun::Exists(plugins + "/imageformats/libqpict.so"))
      << "no libqpict.so in " << plugins << "/imageformats";

  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::string out = folder / "run.log";
  std::string run = "PF_QT_TEST_PLUGIN_PATH=" + Quote(plugins) + " " + Quote(self) +
                    " --gtest_filter='QtFormats.PictIsListedAndTheRightPluginIsLoaded' >" + Quote(out) + " 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0) << pictconvrun::ReadFile(out);
  EXPECT_NE(pictconvrun::ReadFile(out).find("[  PASSED  ] 1 test"), std::string::npos) << pictconvrun::ReadFile(out);
}

} // namespace

// Qt starts on the offscreen platform, with no display, and reads its
// plugins from the build folder (or the folder a staged run names); both are
// read once, as the application starts.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("QT_PLUGIN_PATH", QByteArray::fromStdString(PluginFolder()));
  qInstallMessageHandler(Capture);
  // Qt's offscreen platform keeps its screen until the process ends; what
  // the platform allocates as it starts is not counted as leaked.
#ifdef PF_LEAK_CHECKED
  __lsan_disable();
#endif
  QGuiApplication app(argc, argv);
#ifdef PF_LEAK_CHECKED
  __lsan_enable();
#endif
  return RUN_ALL_TESTS();
}
