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
#include <functional>
#include <iostream>
#include <thread>

#include "folder_entries.h"
#include "support/child_process.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

#ifdef PF_PICTCONV_PATH

namespace {

using raster::ReadFileBytes;
using raster::TempDir;

// Runs the pictconv program as a child process on files built in memory, then checks its exit
// status, its messages and what is left on disk. The fixture first renders a small picture to a
// plain file, and those bytes are the reference for outputs that go through a FIFO, a link or
// standard output. The interruption tests start the child without waiting, poll the output folder
// and /proc until a temporary file shows, and only then send the signal. Exit status 0 stands for
// success, 1 for a run that failed and 2 for a bad command line.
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

std::string Text(const std::string &path) {
  std::vector<uint8_t> bytes = Bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Looks at both ends of the file, so a PNG cut short fails for want of its closing chunk. The size
// test comes first because size() - 8 would wrap round on a shorter file and memcmp would read
// outside the vector.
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
  // Each rectangle covers the 1000 x 1000 page, so 40000 of them paint 40 billion pixels from a
  // small input. Fewer would give the interruption tests less time to see a conversion in flight.
  for (int i = 0; i < 40000; ++i) b.Op(0x31).Rect(0, 0, 1000, 1000);
  return b.End().bytes;
}

// An 8-bit pixel-map record over the whole coordinate range (65535 rows of
// 64 KB) with no row data: 90 bytes in all.
std::vector<uint8_t> HugeBitmapRecord() {
  raster::PixMapRecord r;
  r.rowBytes = 0x3FFF;
  // The widest bounds that 16-bit coordinates allow: 32767 - (-32768) = 65535 rows and as many
  // columns. At one byte a pixel that is close to 4 GiB, which must not be set aside on the word
  // of the header.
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
    // Opcodes in a version 2 picture start at even offsets, so the builder is aligned before each
    // copy.
    b.Align();
    b.bytes.insert(b.bytes.end(), record.begin(), record.begin() + 74);
  }
  return b.End().bytes;
}

// GoogleTest makes a new object for each test, so each has its own folder and reference PNG. A
// test that lists dir has to expect small.pict and plain.png, which SetUp leaves there.
class PictconvSafety : public ::testing::Test {
protected:
  TempDir dir;
  std::string small;
  std::vector<uint8_t> expectedPng; // the small picture rendered to a plain file

  void SetUp() override {
    small = dir / "small.pict";
    WriteBytes(small, SmallPicture());
    ChildEnd plain = RunChild({kPictconv, "render", small, "-o", dir / "plain.png"});
    // The fatal checks in SetUp keep the test body from running, so no test compares its output
    // with a missing or broken reference.
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    expectedPng = Bytes(dir / "plain.png");
    ASSERT_TRUE(IsPng(expectedPng));
  }

  // Three pictures that take seconds each to paint, in a folder of their own.
  std::vector<std::string> SlowInputs(const TempDir &inputs) {
    std::vector<uint8_t> slow = SlowPicture();
    std::vector<std::string> names;
    for (const char *name : {"a.pict", "b.pict", "c.pict"}) {
      WriteBytes(inputs / name, slow);
      names.push_back(inputs / name);
    }
    return names;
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
  // Making a device node needs privilege, so failure here is no error. With a node of its own, a
  // program that renamed a new file over its output would destroy this node, and not the system's.
  bool made = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!made) {
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  }
  ChildEnd end = Render(device);
  EXPECT_EQ(end.exitCode, 0) << end.err;
  struct stat info {};
  // stat follows the link of the fallback, so the same check serves a node and a link.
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
  // The reader needs a thread of its own: opening a FIFO for writing normally waits until somebody
  // opens it for reading, and Render does not return before the child ends. The join comes before
  // received is compared, so the two threads never touch it at once.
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
    // The link text is relative, so it counts from the link's own folder. Resolved from the
    // child's working folder instead, the picture would land elsewhere and the comparison with
    // target would fail.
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
  // The mode alone would not stop a rename over the file, which needs only a writable folder, nor
  // would it stop root. The refusal expected here therefore has to come from a look at the mode
  // bits.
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

  // The same two files as above, still with mode 0444, so --force is the only thing that differs
  // from the refused runs.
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
    // Where the child's standard output goes. Writes to /dev/full fail for want of space, so trace
    // gets it here, while render gets it by name through -o.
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
  // The picture is a good one in these cases, so only the option can be at fault: types the
  // commands do not know, a pixel limit of zero and one that is not a number.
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

// Whether the child holds a file open inside `dir` that has no name yet
// (an unnamed temporary file shows as "DIR/#INODE (deleted)").
bool HoldsUnnamedFileIn(const std::string &dir, pid_t pid) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string &fd : Entries(fds)) {
    char target[4096];
    ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string name(target, static_cast<size_t>(n));
    // rfind from position 0 tests for a prefix. For the folder /tmp/x, the target "/tmp/x/#123
    // (deleted)" matches. The folder has to be spelled as the kernel spells it, absolute and
    // without links.
    if (name.rfind(dir + "/#", 0) == 0 && name.find(" (deleted)") != std::string::npos) return true;
  }
  return false;
}

// The processes `pid` has started (a batch's jobs run with --timeout).
std::vector<pid_t> ChildrenOf(pid_t pid) {
  // Linux keeps this list per thread; the one read here belongs to the main thread, whose id
  // equals the process id. If the process has gone, nothing is read and the result is empty.
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// Waits until `dir` holds a temporary file (a conversion is in flight):
// a hidden name in it, or an unnamed file the child or one of its own
// children holds open there; or until the child ends. True in the first
// case; `jobs` gets the children seen.
bool WaitForTemporary(const std::string &dir, const Child &child, std::vector<pid_t> *jobs = nullptr) {
  for (int i = 0; i < 20000; ++i) {
    for (const std::string &name : Entries(dir))
      if (name[0] == '.') return true;
    if (HoldsUnnamedFileIn(dir, child.pid())) return true;
    for (pid_t job : ChildrenOf(child.pid())) {
      // A job is noted before its files are looked at, so a job whose open file ends the wait is
      // in the list. Jobs are gathered over the rounds without duplicates, and some may have ended
      // by the time of return.
      if (jobs && std::find(jobs->begin(), jobs->end(), job) == jobs->end()) jobs->push_back(job);
      if (HoldsUnnamedFileIn(dir, job)) return true;
    }
    if (child.Ended()) return false;
    usleep(500);
  }
  return false;
}

// Waits up to five seconds for a process to be gone (or a zombie); true
// once it is.
bool Gone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    // The line begins with the id, the name in parentheses and the state, such as "123 (pictconv)
    // S", so three words are enough while the name has no space in it. A zombie has stopped
    // running and only waits to be collected by its parent.
    if (!(stat >> id >> name >> state) || state == "Z") return true;
    usleep(5000);
  }
  return false;
}

TEST_F(PictconvSafety, AnInterruptedBatchLeavesNoFileBehind) {
  TempDir inputs;
  std::vector<std::string> names = SlowInputs(inputs);
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  // In this process, and with --timeout in a process of its own per job,
  // to which the interruption is passed on.
  for (bool ownProcesses : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (ownProcesses ? ", jobs in processes of their own" : ""));
      std::vector<std::string> argv = {kPictconv, "render", "-j", "2", "-d", dir / "out"};
      // 600 seconds is far beyond what the jobs should need; the option is here to put them in
      // processes of their own, not to end them.
      if (ownProcesses) argv.insert(argv.end(), {"--timeout", "600"});
      argv.insert(argv.end(), names.begin(), names.end());
      Child child(argv, "/dev/null");
      std::vector<pid_t> jobs;
      // The signal must not be sent earlier: before a temporary file exists, an empty folder would
      // prove nothing.
      ASSERT_TRUE(WaitForTemporary(dir / "out", child, &jobs)) << "no conversion was seen in flight";
      EXPECT_EQ(!jobs.empty(), ownProcesses);
      // Only the batch gets the signal, not its process group, so jobs in processes of their own
      // have to be ended by way of the batch.
      kill(child.pid(), sig);
      ChildEnd end = child.Wait();
      // The child has to die of the signal itself and not exit with a status, so that a calling
      // shell or script can see the interruption.
      EXPECT_TRUE(end.signaled) << end.err;
      EXPECT_EQ(end.signal, sig);
      for (pid_t job : jobs) EXPECT_TRUE(Gone(job)) << "job process " << job << " outlived its batch";
      // The six rounds share this folder. A hidden file left by one would make WaitForTemporary
      // return too early in the next.
      EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{});
    }
  }
}

TEST_F(PictconvSafety, AKilledBatchLeavesNoTemporaryFile) {
  TempDir inputs;
  std::vector<std::string> names = SlowInputs(inputs);
  // In this process and, with --timeout, in a process of its own per job.
  for (const char *how : {"", "--timeout"}) {
    SCOPED_TRACE(*how ? how : "in process");
    std::string out = dir / (*how ? "out-timeout" : "out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    std::vector<std::string> argv = {kPictconv, "render", "-j", "2", "-d", out};
    if (*how) argv.insert(argv.end(), {"--timeout", "600"});
    argv.insert(argv.end(), names.begin(), names.end());
    Child child(argv, "/dev/null");
    std::vector<pid_t> jobs;
    bool inFlight = WaitForTemporary(out, child, &jobs);
    std::vector<std::string> seen = Entries(out);
    // SIGKILL cannot be caught, so the program has no chance to tidy up; only a file without a
    // name vanishes by itself when its last descriptor is closed. A hidden name means that a named
    // file was used here, and the test cannot hold. The dot sorts before letters, so such a name
    // comes first.
    if (inFlight && !seen.empty() && seen[0][0] == '.')
      GTEST_SKIP() << "this file system has no unnamed temporary files";
    ASSERT_TRUE(inFlight) << "no conversion was seen in flight";
    EXPECT_EQ(!jobs.empty(), *how != '\0');
    kill(child.pid(), SIGKILL);
    ChildEnd end = child.Wait();
    EXPECT_TRUE(end.signaled);
    // A job's own process ends with the batch that started it.
    for (pid_t job : jobs) EXPECT_TRUE(Gone(job)) << "job process " << job << " outlived its batch";
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
  }
}

TEST_F(PictconvSafety, AReplacedFileKeepsItsPermissionsButNoSetuidOrSetgidBit) {
  struct ModeCase {
    mode_t before, after;
  };
  // Only the nine permission bits survive, before & 0777: 04755 becomes 0755, 01644 loses its
  // sticky bit, and 0640 stays as it is.
  const ModeCase cases[] = {{04755, 0755}, {02750, 0750}, {06775, 0775}, {01644, 0644}, {0640, 0640}};
  for (const ModeCase &c : cases) {
    for (bool intoDir : {false, true}) {
      SCOPED_TRACE(std::to_string(c.before) + (intoDir ? " under -d" : " under -o"));
      std::string out = dir / "small.png";
      WriteBytes(out, {'o', 'l', 'd'});
      // The mode is set after the write, because Linux may clear the setuid and setgid bits of a
      // file that is written to.
      ASSERT_EQ(chmod(out.c_str(), c.before), 0);
      struct stat info {};
      ASSERT_EQ(stat(out.c_str(), &info), 0);
      if ((info.st_mode & 07777) != c.before) GTEST_SKIP() << "the file system does not keep these mode bits";
      ChildEnd end = intoDir ? RunChild({kPictconv, "render", small, "-d", dir.path})
                             : Render(out);
      EXPECT_EQ(end.exitCode, 0) << end.err;
      ASSERT_EQ(stat(out.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.after);
      EXPECT_EQ(Bytes(out), expectedPng);
    }
  }
}

// A tmpfs of a few MiB of its own, when the test may mount one.
struct SmallDisk {
  TempDir at;
  bool mounted = false;
  explicit SmallDisk(const char *size) {
    mounted = std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + at.path + "' 2>/dev/null")
                              .c_str()) == 0;
  }
  // The body runs before the member at is destroyed, so the disk is unmounted before TempDir's own
  // destructor runs.
  ~SmallDisk() {
    if (mounted) std::system(("umount '" + at.path + "'").c_str());
  }
};

TEST_F(PictconvSafety, AFailureUnderDirNamesItsReasonAsUnderOutput) {
  struct Obstacle {
    const char *name;
    std::function<bool(const std::string &folder)> make; // false: cannot be made here
  };
  SmallDisk full("64k");
  const Obstacle obstacles[] = {
      {"a folder in the way", [](const std::string &f) { return mkdir((f + "/small.png").c_str(), 0777) == 0; }},
      {"a read-only file",
       [](const std::string &f) {
         WriteBytes(f + "/small.png", {'r'});
         return chmod((f + "/small.png").c_str(), 0444) == 0;
       }},
      {"a full disk",
       [&](const std::string &f) {
         if (!full.mounted) return false;
         // Filled to the last block, so that the page cannot be written.
         std::system(("dd if=/dev/zero of='" + f + "/filler' bs=4k 2>/dev/null").c_str());
         // dd is given no count, so it stops by running out of room and with a failure status.
         // That is the aim here, so its status is not checked.
         return true;
       }},
  };
  for (const Obstacle &o : obstacles) {
    SCOPED_TRACE(o.name);
    std::string folder = std::string(o.name) == "a full disk" ? full.at.path : dir / "blocked";
    // Starts from an empty folder each time, since the obstacles of the first two rounds share the
    // name small.png. The mounted disk is left alone.
    if (folder != full.at.path) std::system(("rm -rf '" + folder + "' && mkdir '" + folder + "'").c_str());
    if (!o.make(folder)) {
      std::cout << "skipped: " << o.name << ": needs a tmpfs of its own, which only the superuser can mount\n";
      continue;
    }
    ChildEnd one = RunChild({kPictconv, "render", small, "-o", folder + "/small.png"});
    ChildEnd batch = RunChild({kPictconv, "render", small, "-d", folder});
    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    EXPECT_EQ(batch.err, one.err);
    EXPECT_EQ(one.err.rfind("pictconv render: " + folder + "/small.png: output ", 0), 0u) << one.err;
    EXPECT_NE(one.err.find(": ", one.err.find("small.png: output ")), std::string::npos) << one.err;
    for (const std::string &name : Entries(folder)) EXPECT_NE(name[0], '.') << name;
  }
}

TEST_F(PictconvSafety, AClosedPipeEndsQuietlyWithStatusOne) {
  std::string slow = dir / "slow.pict";
  WriteBytes(slow, SlowPicture());
  // Each writes megabytes to standard output, whose reader leaves after the
  // first byte.
  const std::vector<std::string> commands = {
      "trace " + slow,
      "trace --json " + slow,
      "render " + std::string(PF_SOURCE_DIR) + "/samples/sample.pict --scale 30 -o -",
  };
  for (const std::string &command : commands) {
    SCOPED_TRACE(command);
    std::string status = dir / "status", err = dir / "err";
    // The braces let echo write pictconv's own status to a file; the status of the whole pipeline
    // is that of head, which is what system returns below.
    std::string shell = "{ '" + kPictconv + "' " + command + " 2>'" + err + "'; echo $? >'" + status +
                        "'; } | head -c 1 >/dev/null";
    ASSERT_EQ(std::system(shell.c_str()), 0);
    std::string code = Text(status);
    // A process killed by SIGPIPE would show as 128 + 13 = 141, so 1 means that the program saw
    // the failed write and ended by itself.
    EXPECT_EQ(code, "1\n");
    EXPECT_TRUE(Bytes(err).empty()) << Text(err);
  }
}

TEST_F(PictconvSafety, StandardInputIsBoundedByMaxInput) {
  std::string big = dir / "big.pict";
  std::vector<uint8_t> bytes = Bytes(small);
  // 5000 lies above the 4K limit (4096) and equals the second limit, so the test also shows that
  // an input of exactly the limit is taken.
  bytes.resize(5000, 0); // the picture and zeros after its end
  WriteBytes(big, bytes);
  for (const char *command : {"trace", "render", "info", "bitmaps"}) {
    // A redirected file has a size that can be asked for beforehand; a pipe's length is known only
    // by reading it. The text here picks the case and labels the trace, and the command itself is
    // built below.
    for (const char *feed : {"<", "cat '%s' |"}) {
      SCOPED_TRACE(std::string(command) + " " + feed);
      std::string in = std::string(feed) == "<" ? "" : "cat '" + big + "' | ";
      std::string tail = std::string(feed) == "<" ? " <'" + big + "'" : "";
      std::string args = std::string(command) == "render" ? " -o '" + dir.path + "/in.png'"
                         : std::string(command) == "bitmaps" ? " -o '" + dir.path + "/bits'"
                                                             : "";
      std::string err = dir / "err";
      std::string base = in + "'" + kPictconv + "' " + command + " -" + args;
      int limited = std::system((base + " --max-input 4K" + tail + " >/dev/null 2>'" + err + "'").c_str());
      EXPECT_TRUE(WIFEXITED(limited) && WEXITSTATUS(limited) == 1);
      std::string message = Text(err);
      EXPECT_EQ(message.rfind("pictconv " + std::string(command) +
                                  ": -: standard input is larger than --max-input (4096 bytes)",
                              0),
                0u)
          << message;
      int enough = std::system((base + " --max-input=5000" + tail + " >/dev/null 2>'" + err + "'").c_str());
      EXPECT_TRUE(WIFEXITED(enough) && WEXITSTATUS(enough) == 0) << Text(err);
    }
  }
}

TEST_F(PictconvSafety, StandardInputMustFitInTheTemporaryFolder) {
  SmallDisk tmp("66m");
  if (!tmp.mounted) GTEST_SKIP() << "needs a tmpfs of its own, which only the superuser can mount";
  // 66 MiB, of which 64 are kept free: a picture of 3 MiB does not fit.
  std::string big = dir / "big.pict";
  std::vector<uint8_t> bytes = Bytes(small);
  bytes.resize(3 << 20, 0);
  WriteBytes(big, bytes);
  std::string err = dir / "err";
  int status = std::system(("cat '" + big + "' | TMPDIR='" + tmp.at.path + "' '" + kPictconv + "' info - >/dev/null 2>'" +
                            err + "'")
                               .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::string message = Text(err);
  EXPECT_EQ(message.rfind("pictconv info: -: standard input (", 0), 0u) << message;
  EXPECT_NE(message.find("does not fit in " + tmp.at.path), std::string::npos) << message;
  EXPECT_EQ(Entries(tmp.at.path), std::vector<std::string>{});
  // What fits is read.
  bytes.resize(1 << 20);
  // 1 MiB fits in the 2 MiB that remain. Cutting the vector takes away only trailing zeros, so the
  // picture at its front is whole.
  WriteBytes(big, bytes);
  status = std::system(("cat '" + big + "' | TMPDIR='" + tmp.at.path + "' '" + kPictconv + "' info - >/dev/null 2>'" +
                        err + "'")
                           .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
      // In PackBits 0x81 repeats the next byte 257 - 129 = 128 times, so five runs cover the 600
      // pixels of a row. The lowest bit of the sum alternates the colour between neighbouring runs
      // and rows.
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
  // Forty files would mean that the bitmaps were all written before the signal took effect, and
  // the checks below would say nothing about an interruption.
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
      {{kPictconv, "render", three, "-o", dir / "three.png"}, 1, "too large"},
      {{kPictconv, "trace", "--no-rows", "--type", "5015", record}, 0, ""},
      {{kPictconv, "render", sparse, "-o", dir / "sparse.png"}, 1, "sparse.pict: not a picture"},
      {{kPictconv, "trace", sparse}, 1, "not a QuickDraw picture"},
  };
  SmallSanitizerQuarantine quarantine;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv[1] + " " + c.argv[c.argv.size() - 1]);
    ChildEnd end = RunChild(c.argv);
    EXPECT_EQ(end.exitCode, c.exitCode) << end.err;
    EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
    // The limit is 100 MiB. A bitmap of 65535 x 65535 bytes would need nearly 4 GiB and reading
    // sparse.pict whole 1 GiB, so either would show.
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
      // One bad row is likely to be followed by thousands like it, so the loop stops after a
      // failure, once a few rows have been looked at. The count below then fails as well.
      if (rows > 3 && HasFailure()) break;
    }
    EXPECT_EQ(rows, 65535u);
  }
}

TEST_F(PictconvSafety, AFontNameWithControlCharactersStaysOnOneLine) {
  PictBuilder b = PictBuilder::Picture(2);
  // The length word counts what follows it: two bytes of font id, one length byte and five
  // characters, 8 in all.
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
    // Written raw, the newline in the name would end the line after A and let the next one begin
    // with B.
    EXPECT_NE(line.rfind("B", 0), 0u) << "a name went over two lines: " << line;
    if (line.find("\"A\\u000aB\\u0009C\"") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen);
}

} // namespace

#endif
