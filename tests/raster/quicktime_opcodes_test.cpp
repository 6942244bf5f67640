// The QuickTime image opcodes: passed over by their length without the
// QuickTime extension, announced as embedded objects of file type 5016 with
// it, placed where the matrix puts the source rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "pfhost_bitmap.h"
#include "pictfilter/kelvutil.h"
#include "support/filter_fixture.h"
#include "support/quicktime_builder.h"
#include "support/raster_support.h"
#include "support/resume_check.h"

namespace {

using qtbuild::QuickTimeImage;

// Sets the extended-drawing option for one test and clears it after.
class WithExtensions {
public:
  explicit WithExtensions(uint32_t mask) { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, mask); }
  ~WithExtensions() { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0); }
};

QuickTimeImage SmallRaw(int width = 4, int height = 3) {
  QuickTimeImage image;
  image.width = width;
  image.height = height;
  image.depth = 24;
  image.data.assign(static_cast<size_t>(width * height * 3), 0x80);
  return image;
}

// A picture with a rectangle, the image, another rectangle and the end.
std::vector<uint8_t> PictureWith(const QuickTimeImage &image, bool withEnd = true) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(0x0030).Rect(1, 2, 3, 4);
  qtbuild::AppendQuickTime(b, image);
  b.Op(0x0031).Rect(5, 6, 7, 8);
  if (withEnd) b.End();
  return b.bytes;
}

// A one-bit bitmap of 16 x 8 pixels, unpacked (rows of 2 bytes).
void AppendBitmap(PictBuilder &b) {
  raster::AppendOneBitRecord(b, 0x90, 2, 0, 0, 8, 16);
  b.Fill(16, 0x5A);
}

std::vector<std::string> Trace(const std::vector<uint8_t> &bytes, uint32_t mask) {
  WithExtensions set(mask);
  return RunBytes(bytes, PF_FILE_PICT).Lines();
}

// The lines that the extension adds: those not in the reference trace,
// found by walking both traces side by side.
std::vector<std::string> Added(const std::vector<std::string> &reference, const std::vector<std::string> &extended) {
  std::vector<std::string> added;
  size_t i = 0;
  for (const std::string &line : extended) {
    if (i < reference.size() && reference[i] == line) {
      ++i;
      continue;
    }
    added.push_back(line);
  }
  EXPECT_EQ(i, reference.size()) << "a line of the reference trace is missing from the extended one";
  return added;
}

TEST(QuickTimeOpcodes, WithoutTheBitArePassedOverAsBefore) {
  std::vector<uint8_t> bytes = PictureWith(SmallRaw());
  std::vector<std::string> off = Trace(bytes, 0);
  // Every other extension leaves the QuickTime opcode alone too.
  std::vector<std::string> others = Trace(bytes, PF_EXT_ALL & ~PF_EXT_QUICKTIME);
  for (const auto &lines : {off, others}) {
    for (const std::string &line : lines) EXPECT_EQ(line.find("SoEmbed"), std::string::npos) << line;
    // Both rectangles are drawn: the reader went on just behind the opcode.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("SoDrawObject DrawObjRectangle", 0) == 0; }),
              2);
  }
}

TEST(QuickTimeOpcodes, WithTheBitAddExactlyTheAnnouncementAndABreak) {
  QuickTimeImage image = SmallRaw(4, 3);
  std::vector<uint8_t> bytes = PictureWith(image);
  std::vector<std::string> added = Added(Trace(bytes, 0), Trace(bytes, PF_EXT_QUICKTIME));
  // The opcode follows the 40-byte head and the first rectangle (2 + 8).
  uint32_t start = 40 + 10;
  uint32_t length = static_cast<uint32_t>(bytes.size() - 2 /*end*/ - 10 /*second rectangle*/ - start);
  std::vector<std::string> want = {
      "SoEmbedBegin 0xA0090000 0 0",
      "SoEmbedHeader {fileType=5016 size=1208 start=" + std::to_string(start) + " length=" + std::to_string(length) +
          " width=4 height=3}",
      "SoEmbedEnd 0xA0090000 0",
      "SoEmbedPlace 0 0 {left=0 top=0 width=4 height=3}",
      "SoBreak 10 0 -> 0",
  };
  EXPECT_EQ(added, want);
}

// The picture holds one QuickTime image, announced with the QuickTime
// extension as that size and placed there.
void ExpectPlacedAt(const std::vector<uint8_t> &bytes, int32_t left, int32_t top, int32_t width, int32_t height) {
  WithExtensions set(PF_EXT_QUICKTIME);
  TraceRun run = RunBytes(bytes, PF_FILE_PICT);
  std::vector<pfhost::EmbeddedObject> objects = pfhost::CollectEmbeddedObjects(run.Events());
  ASSERT_EQ(objects.size(), 1u);
  const pfhost::EmbeddedObject &o = objects[0];
  EXPECT_TRUE(o.IsQuickTime());
  ASSERT_TRUE(o.placed);
  EXPECT_EQ(o.left, left);
  EXPECT_EQ(o.top, top);
  EXPECT_EQ(o.placeWidth, width);
  EXPECT_EQ(o.placeHeight, height);
  EXPECT_EQ(o.width, width);
  EXPECT_EQ(o.height, height);
}

struct PlacementCase {
  const char *name;
  int32_t scaleX, scaleY, translateX, translateY;
  int width, height;
  int32_t left, top, placedWidth, placedHeight;
};

class QuickTimePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(QuickTimePlacement, ComesFromTheMatrix) {
  const PlacementCase &c = GetParam();
  QuickTimeImage image = SmallRaw(c.width, c.height);
  image.scaleX = c.scaleX;
  image.scaleY = c.scaleY;
  image.translateX = c.translateX;
  image.translateY = c.translateY;
  ExpectPlacedAt(PictureWith(image), c.left, c.top, c.placedWidth, c.placedHeight);
}

constexpr int32_t kOne = 1 << 16;

INSTANTIATE_TEST_SUITE_P(
    Matrices, QuickTimePlacement,
    ::testing::Values(PlacementCase{"Identity", kOne, kOne, 0, 0, 40, 30, 0, 0, 40, 30},
                      PlacementCase{"Translation", kOne, kOne, 25 * kOne, -7 * kOne, 40, 30, 25, -7, 40, 30},
                      PlacementCase{"DoubleWidth", 2 * kOne, kOne, 0, 0, 40, 30, 0, 0, 80, 30},
                      PlacementCase{"HalfAndMoved", kOne / 2, kOne / 2, 10 * kOne, 20 * kOne, 40, 30, 10, 20, 20, 15},
                      PlacementCase{"FractionalTranslationRounds", kOne, kOne, 3 * kOne + kOne / 2,
                                    kOne / 4, 8, 8, 4, 0, 8, 8},
                      PlacementCase{"MirroredKeepsItsBox", -kOne, kOne, 50 * kOne, 0, 40, 30, 10, 0, 40, 30}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

// An opcode with a whole matrix (a, b, u, c, d, v, tx, ty, w as stored), the
// matte rectangle and the source rectangle (top, left, bottom, right), and
// a few bytes standing for the rest of its data.
std::vector<uint8_t> MatrixPicture(uint16_t opcode, const std::array<uint32_t, 9> &matrix,
                                   const std::array<int, 4> &matte, const std::array<int, 4> &source) {
  PictBuilder body;
  body.Word(0); // version
  for (uint32_t v : matrix) body.Long(v);
  body.Long(0).Rect(matte[0], matte[1], matte[2], matte[3]);
  body.Word(0).Rect(source[0], source[1], source[2], source[3]); // mode, source rectangle
  body.Long(0).Long(0).Fill(16, 0x11);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(opcode).Long(static_cast<uint32_t>(body.bytes.size()));
  b.bytes.insert(b.bytes.end(), body.bytes.begin(), body.bytes.end());
  return b.Op(0x0031).Rect(5, 6, 7, 8).End().bytes;
}

// Found with a matrix whose last column makes the box unbounded (w = 2^-30
// with no perspective terms, so every coordinate is scaled by 2^30): the box
// was clamped to INT32_MIN..INT32_MAX and sent as a width and height of -1.
// And 0x8201 was placed from its matte rectangle, normally empty: every such
// image came out 0 x 0. A placement must never be negative or wrapped; a
// matrix with no finite image (or none a 32-bit placement holds) places the
// image at its source rectangle, and 0x8201 is placed from its source
// rectangle too.
TEST(QuickTimeOpcodes, PlacementIsNeverNegativeOrWrapped) {
  const uint32_t one = 1u << 16, fractOne = 1u << 30;
  const uint32_t minusOne = static_cast<uint32_t>(-(1 << 16));
  struct Case {
    const char *name;
    uint16_t opcode;
    std::array<uint32_t, 9> matrix;
    std::array<int, 4> source; // top, left, bottom, right
    int32_t left, top, width, height;
  } cases[] = {
      {"last column near 0", 0x8200, {one, 0, 0, 0, one, 0, 0, 0, 1}, {-100, -100, 100, 100}, -100, -100, 200, 200},
      {"last column 0", 0x8200, {one, 0, 0, 0, one, 0, 5 * one, 0, 0}, {0, 0, 30, 40}, 0, 0, 40, 30},
      {"box wider than 32 bits", 0x8200, {0x7FFFFFFFu, 0, 0, 0x7FFFFFFFu, one, 0, 0, 0, fractOne},
       {-32768, -32768, 32767, 32767}, -32768, -32768, 65535, 65535},
      {"inverted source, no finite image", 0x8200, {one, 0, 0, 0, one, 0, 0, 0, 0}, {30, 40, 0, 0}, 0, 0, 40, 30},
      {"last column of one half doubles", 0x8200, {one, 0, 0, 0, one, 0, 0, 0, fractOne / 2}, {0, 0, 30, 40}, 0, 0,
       80, 60},
      {"uncompressed, identity", 0x8201, {one, 0, 0, 0, one, 0, 0, 0, fractOne}, {0, 0, 30, 40}, 0, 0, 40, 30},
      {"uncompressed, mirrored and moved", 0x8201, {minusOne, 0, 0, 0, one, 0, 50 * one, 10 * one, fractOne},
       {0, 0, 30, 40}, 10, 10, 40, 30},
      {"uncompressed, last column near 0", 0x8201, {one, 0, 0, 0, one, 0, 0, 0, 1}, {2, 3, 12, 23}, 3, 2, 20, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPlacedAt(MatrixPicture(c.opcode, c.matrix, {0, 0, 0, 0}, c.source), c.left, c.top, c.width, c.height);
  }
}

TEST(QuickTimeOpcodes, ShareTheEmbedIndicesWithBitmaps) {
  PictBuilder b = PictBuilder::Picture(2);
  AppendBitmap(b);
  qtbuild::AppendQuickTime(b, SmallRaw());
  AppendBitmap(b);
  b.End();
  WithExtensions set(PF_EXT_QUICKTIME);
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  std::vector<pfhost::EmbeddedObject> objects = pfhost::CollectEmbeddedObjects(run.Events());
  ASSERT_EQ(objects.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(objects[i].index, i);
  EXPECT_FALSE(objects[0].IsQuickTime());
  EXPECT_TRUE(objects[1].IsQuickTime());
  EXPECT_FALSE(objects[2].IsQuickTime());
}

std::vector<std::string> TraceAs(const std::vector<uint8_t> &bytes, int32_t fileId, uint32_t mask) {
  WithExtensions set(mask);
  return RunBytes(bytes, fileId).Lines();
}

// Opcodes whose head is not all there are passed over as without the bit:
// a length too short for the head, or (where the file's end is known, as in
// file ID 1506) a file that ends inside it. One whose data runs past the
// end of the file is announced up to the file's end.
TEST(QuickTimeOpcodes, ShortOrCutHeadsAreNotAnnounced) {
  QuickTimeImage shortLength = SmallRaw();
  // The length field claims 60 bytes: less than the head's 68.
  shortLength.extraLength = 60 - static_cast<int32_t>(68 + 86 + shortLength.data.size());
  std::vector<uint8_t> shortBytes = PictureWith(shortLength);
  EXPECT_EQ(Trace(shortBytes, PF_EXT_QUICKTIME), Trace(shortBytes, 0));

  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(0x0030).Rect(1, 2, 3, 4);
  qtbuild::AppendQuickTime(b, SmallRaw());
  std::vector<uint8_t> whole = b.WithFileHeader();
  uint32_t opcodeAt = 512 + 40 + 10;
  std::vector<uint8_t> cutInHead(whole.begin(), whole.begin() + opcodeAt + 6 + 40);
  EXPECT_EQ(TraceAs(cutInHead, PF_FILE_PICT_V2, PF_EXT_QUICKTIME), TraceAs(cutInHead, PF_FILE_PICT_V2, 0));

  std::vector<uint8_t> cutInData(whole.begin(), whole.begin() + opcodeAt + 6 + 68 + 86 + 6);
  WithExtensions set(PF_EXT_QUICKTIME);
  TraceRun run = RunBytes(cutInData, PF_FILE_PICT_V2);
  std::vector<pfhost::EmbeddedObject> objects = pfhost::CollectEmbeddedObjects(run.Events());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].start, opcodeAt);
  EXPECT_EQ(objects[0].length, cutInData.size() - opcodeAt);
}

// A host that pauses at every break and goes back to its checkpoints hears
// the same announcements again, with the same indices.
TEST(QuickTimeOpcodes, AreResumeInvariant) {
  PictBuilder b = PictBuilder::Picture(2);
  qtbuild::AppendQuickTime(b, SmallRaw());
  b.Op(0x0030).Rect(1, 2, 3, 4);
  AppendBitmap(b);
  QuickTimeImage moved = SmallRaw(6, 2);
  moved.translateX = 30 * kOne;
  qtbuild::AppendQuickTime(b, moved);
  b.End();
  WithExtensions set(PF_EXT_QUICKTIME);
  for (uint32_t chunk : {0u, 7u}) {
    resume::FileKnobs knobs;
    knobs.maxReadChunk = chunk;
    resume::Result r = resume::Check(Filter(), b.bytes, PF_FILE_PICT, knobs);
    EXPECT_TRUE(r.document);
    EXPECT_GT(r.reread, 0u);
    EXPECT_EQ(r.fault, "") << "read chunk " << chunk;
  }
}

} // namespace

namespace {

// The corpus pictures with QuickTime images, read with the extension by a
// host that goes back to its checkpoints, hear the same calls again.
TEST(QuickTimeOpcodes, CorpusPicturesAreResumeInvariant) {
  for (const char *name : {"qt_mire.pict", "J19.pict", "u2.pict"}) {
    std::vector<uint8_t> bytes;
    if (CorpusDir().empty() || !raster::ReadFileBytes(CorpusDir() + "/" + name, &bytes))
      GTEST_SKIP() << CorpusAbsent();
    WithExtensions set(PF_EXT_QUICKTIME);
    resume::Result r = resume::Check(Filter(), bytes, pfhost::DetectFileId(bytes));
    EXPECT_TRUE(r.document) << name;
    EXPECT_GT(r.reread, 0u) << name;
    EXPECT_EQ(r.fault, "") << name;
  }
}

} // namespace
