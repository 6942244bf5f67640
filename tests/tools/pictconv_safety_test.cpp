// pictconv run as a user runs it, against what a hostile user or a hostile
// file can do: outputs that are devices, FIFOs, links or read-only files,
// full disks, interruptions in the middle of a batch, and small inputs that
// declare huge bitmaps.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

#ifdef PF_PICTCONV_PATH

namespace {

using raster::ReadFileBytes;
using raster::TempDir;

const std::string kPictconv = PF_PICTCONV_PATH;

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Bytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(path, &bytes);
  return bytes;
}

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsPng(const std::vector<uint8_t> &bytes) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const uint8_t iend[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return bytes.size() > 20 && std::memcmp(bytes.data(), signature, 8) == 0 &&
         std::memcmp(bytes.data() + bytes.size() - 8, iend, 8) == 0;
}

// A small picture: one painted rectangle.
std::vector<uint8_t> SmallPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 20, 30);
  b.Op(0x31).Rect(2, 3, 12, 20);
  return b.End().bytes;
}

// A picture that takes seconds to paint: many page-sized rectangles.
std::vector<uint8_t> SlowPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  for (int i = 0; i < 40000; ++i) b.Op(0x31).Rect(0, 0, 1000, 1000);
  return b.End().bytes;
}

// An 8-bit pixel-map record over the whole coordinate range (65535 rows of
// 64 KB) with no row data: 90 bytes in all.
std::vector<uint8_t> HugeBitmapRecord() {
  raster::PixMapRecord r;
  r.rowBytes = 0x3FFF;
  r.top = r.left = -32768;
  r.bottom = r.right = 32767;
  r.pixelSize = 8;
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  b.Fill(90 - b.bytes.size());
  return b.bytes;
}

// A picture holding three such records.
std::vector<uint8_t> ThreeHugeRecords() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
  std::vector<uint8_t> record = HugeBitmapRecord();
  for (int i = 0; i < 3; ++i) {
    b.Align();
    b.bytes.insert(b.bytes.end(), record.begin(), record.begin() + 74);
  }
  return b.End().bytes;
}

class PictconvSafety : public ::testing::Test {
protected:
  TempDir dir;
  std::string small;
  std::vector<uint8_t> expectedPng; // the small picture rendered to a plain file

  void SetUp() override {
    small = dir / "small.pict";
    WriteBytes(small, SmallPicture());
    ChildEnd plain = RunChild({kPictconv, "render", small, "-o", dir / "plain.png"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    expectedPng = Bytes(dir / "plain.png");
    ASSERT_TRUE(IsPng(expectedPng));
  }

  ChildEnd Render(const std::string &out, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {kPictconv, "render", small, "--format", "png", "-o", out};
    argv.insert(argv.end(), more.begin(), more.end());
    return RunChild(argv);
  }
};

TEST_F(PictconvSafety, ADeviceIsWrittenIntoAndKept) {
  // A character device of its own (the null device's numbers) when the
  // test may make one; else a link to the null device.
  std::string device = dir / "mynull";
  bool made = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!made) {
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  }
  ChildEnd end = Render(device);
  EXPECT_EQ(end.exitCode, 0) << end.err;
  struct stat info {};
  ASSERT_EQ(stat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
  EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"mynull", "plain.png", "small.pict"}));
}

TEST_F(PictconvSafety, AFifoIsWrittenIntoAndKept) {
  std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::vector<uint8_t> received;
  std::thread reader([&] { ReadFileBytes(fifo, &received); });
  ChildEnd end = Render(fifo);
  reader.join();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(received, expectedPng);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(PictconvSafety, StandardOutputTakesTheOutputThroughItsName) {
  ChildEnd end = RunChild({kPictconv, "render", small, "--format", "png", "-o", "/dev/stdout"}, dir / "out.png");
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(Bytes(dir / "out.png"), expectedPng);
}

TEST_F(PictconvSafety, ALinkIsFollowedAndItsTargetReplaced) {
  struct Case {
    const char *name;
    bool targetExists;
  };
  for (const Case &c : std::vector<Case>{{"existing target", true}, {"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    std::string target = dir / "target.png", link = dir / "link.png";
    unlink(target.c_str());
    unlink(link.c_str());
    if (c.targetExists) WriteBytes(target, {'o', 'l', 'd'});
    ASSERT_EQ(symlink("target.png", link.c_str()), 0);
    ChildEnd end = Render(link);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Bytes(target), expectedPng);
  }
}

TEST_F(PictconvSafety, AReadOnlyOutputIsKeptUnlessForced) {
  std::string out = dir / "ro.png";
  WriteBytes(out, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  ChildEnd refused = Render(out);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("ro.png: output is read-only"), std::string::npos) << refused.err;
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // bitmaps keeps it too: its PNG for object 0 of a raw record.
  std::string record = dir / "ro.bin";
  raster::PixMapRecord r;
  r.rowBytes = 2;
  r.bottom = 1;
  r.right = 2;
  r.table = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  b.Bytes({0, 1});
  WriteBytes(record, b.bytes);
  std::string png = dir / "ro-0.png";
  WriteBytes(png, {'k'});
  ASSERT_EQ(chmod(png.c_str(), 0444), 0);
  ChildEnd bitmaps = RunChild({kPictconv, "bitmaps", record, "--type", "5015", "-o", dir.path});
  EXPECT_EQ(bitmaps.exitCode, 1);
  EXPECT_EQ(Bytes(png), (std::vector<uint8_t>{'k'}));

  ChildEnd forced = Render(out, {"--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(Bytes(out), expectedPng);
  ChildEnd forcedBitmaps = RunChild({kPictconv, "bitmaps", record, "--type", "5015", "-o", dir.path, "--force"});
  EXPECT_EQ(forcedBitmaps.exitCode, 0) << forcedBitmaps.err;
  EXPECT_TRUE(IsPng(Bytes(png)));
}

TEST_F(PictconvSafety, AFullDeviceFailsEveryCommand) {
  struct Case {
    std::vector<std::string> argv;
    std::string stdoutPath;
    std::string message;
  };
  std::vector<Case> cases = {
      {{kPictconv, "trace", small}, "/dev/full", "pictconv trace: standard output: write failed: No space left"},
      {{kPictconv, "trace", small, "--json"}, "/dev/full", "standard output: write failed"},
      {{kPictconv, "render", small, "--format", "png", "-o", "/dev/full"}, "/dev/null",
       "/dev/full: output not written: No space left"},
      {{kPictconv, "render", small, "--format", "svg", "-o", "/dev/full"}, "/dev/null", "/dev/full"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv[1] + " " + c.argv.back());
    ChildEnd end = RunChild(c.argv, c.stdoutPath);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
  }
}

TEST_F(PictconvSafety, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string> &argv : std::vector<std::vector<std::string>>{
           {kPictconv, "trace", "--type", "9999", small},
           {kPictconv, "bitmaps", small, "--type", "77", "-o", dir.path},
           {kPictconv, "render", small, "--max-pixels", "0"},
           {kPictconv, "bitmaps", small, "-o", dir.path, "--max-pixels", "many"},
       }) {
    ChildEnd end = RunChild(argv);
    EXPECT_EQ(end.exitCode, 2) << argv[1] << " " << argv[2] << ": " << end.err;
  }
}

// Waits until `dir` holds a hidden temporary file (a conversion is in
// flight) or the child ends; true in the first case.
bool WaitForTemporary(const std::string &dir, const Child &child) {
  for (int i = 0; i < 20000; ++i) {
    for (const std::string &name : Entries(dir))
      if (name[0] == '.') return true;
    if (child.Ended()) return false;
    usleep(500);
  }
  return false;
}

TEST_F(PictconvSafety, AnInterruptedBatchLeavesNoFileBehind) {
  TempDir inputs;
  std::vector<std::string> argv = {kPictconv, "render", "-j", "2", "-d", dir / "out"};
  std::vector<uint8_t> slow = SlowPicture();
  for (const char *name : {"a.pict", "b.pict", "c.pict"}) {
    WriteBytes(inputs / name, slow);
    argv.push_back(inputs / name);
  }
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Child child(argv, "/dev/null");
    ASSERT_TRUE(WaitForTemporary(dir / "out", child)) << "no conversion was seen in flight";
    kill(child.pid(), sig);
    ChildEnd end = child.Wait();
    EXPECT_TRUE(end.signaled) << end.err;
    EXPECT_EQ(end.signal, sig);
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{});
  }
}

TEST_F(PictconvSafety, AnInterruptedBitmapsRunLeavesOnlyWholePngs) {
  // Forty bitmaps of 600 x 600 pixels, one after another.
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 600, 600);
  for (int i = 0; i < 40; ++i) {
    raster::PixMapRecord r;
    r.rowBytes = 600;
    r.bottom = r.right = 600;
    r.table = {{0, 0, 0}, {0xFFFF, static_cast<uint16_t>(i * 1000), 0}};
    b.Align();
    r.AppendTo(b);
    for (int y = 0; y < 600; ++y) {
      b.Word(10);
      for (int run = 0; run < 5; ++run) b.Byte(0x81).Byte(static_cast<unsigned>((y + run + i) & 1));
    }
  }
  std::string picture = dir / "many.pict";
  WriteBytes(picture, b.End().bytes);
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  Child child({kPictconv, "bitmaps", picture, "-o", dir / "out"}, "/dev/null");
  ASSERT_TRUE(WaitForTemporary(dir / "out", child)) << "no PNG was seen in flight";
  kill(child.pid(), SIGINT);
  ChildEnd end = child.Wait();
  EXPECT_TRUE(end.signaled) << end.err;
  EXPECT_EQ(end.signal, SIGINT);
  std::vector<std::string> left = Entries(dir / "out");
  EXPECT_LT(left.size(), 40u);
  for (const std::string &name : left) {
    EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_TRUE(IsPng(Bytes(dir / "out" + "/" + name))) << name;
  }
}

TEST_F(PictconvSafety, SmallInputsCostLittleMemory) {
  std::string record = dir / "huge.bin", three = dir / "three.pict", sparse = dir / "sparse.pict";
  WriteBytes(record, HugeBitmapRecord());
  ASSERT_EQ(Bytes(record).size(), 90u);
  WriteBytes(three, ThreeHugeRecords());
  // 1 GB that holds nothing: no picture signature.
  {
    std::ofstream touch(sparse);
  }
  ASSERT_EQ(truncate(sparse.c_str(), int64_t{1} << 30), 0);
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string message;
  };
  std::vector<Case> cases = {
      {{kPictconv, "bitmaps", record, "--type", "5015", "-o", dir.path}, 1, "65535 x 65535 pixels is too large"},
      {{kPictconv, "bitmaps", three, "-o", dir.path}, 1, "65535 x 65535 pixels is too large"},
      {{kPictconv, "render", three, "-o", dir / "three.png"}, 0, "too large"},
      {{kPictconv, "trace", "--no-rows", "--type", "5015", record}, 0, ""},
      {{kPictconv, "render", sparse, "-o", dir / "sparse.png"}, 1, "sparse.pict: not a picture"},
      {{kPictconv, "trace", sparse}, 1, "not a QuickDraw picture"},
  };
  SmallAsanQuarantine quarantine;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv[1] + " " + c.argv[c.argv.size() - 1]);
    ChildEnd end = RunChild(c.argv);
    EXPECT_EQ(end.exitCode, c.exitCode) << end.err;
    EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
    EXPECT_LT(end.peakRssKb, 100 * 1024);
  }
  EXPECT_FALSE(IsPng(Bytes(dir / "sparse.png")));
}

TEST_F(PictconvSafety, TraceRowsCanBeLengthsOnly) {
  std::string record = dir / "huge.bin";
  WriteBytes(record, HugeBitmapRecord());
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> argv = {kPictconv, "trace", "--no-rows", "--type", "5015", record};
    if (json) argv.push_back("--json");
    ChildEnd end = RunChild(argv, dir / "trace.txt");
    ASSERT_EQ(end.exitCode, 0) << end.err;
    std::ifstream in(dir / "trace.txt");
    size_t rows = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("SoScanLine") == std::string::npos) continue;
      ++rows;
      EXPECT_TRUE(line == "SoScanLine {length=65535}" ||
                  line.find("\"record\":{\"length\":65535}") != std::string::npos)
          << line.substr(0, 80);
      if (rows > 3 && HasFailure()) break;
    }
    EXPECT_EQ(rows, 65535u);
  }
}

TEST_F(PictconvSafety, AFontNameWithControlCharactersStaysOnOneLine) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x2C).Word(2 + 1 + 5).Word(0x0200).Byte(5).Bytes({'A', '\n', 'B', '\t', 'C'});
  b.Op(0x03).Word(0x0200);
  b.Op(0x28).Word(10).Word(10).Byte(1).Byte('x');
  std::string picture = dir / "font.pict";
  WriteBytes(picture, b.End().bytes);
  ChildEnd end = RunChild({kPictconv, "trace", picture}, dir / "trace.txt");
  ASSERT_EQ(end.exitCode, 0) << end.err;
  std::ifstream in(dir / "trace.txt");
  bool seen = false;
  for (std::string line; std::getline(in, line);) {
    EXPECT_NE(line.rfind("B", 0), 0u) << "a name went over two lines: " << line;
    if (line.find("\"A\\u000aB\\u0009C\"") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen);
}

} // namespace

#endif
