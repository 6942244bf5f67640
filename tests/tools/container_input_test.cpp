// Pictures where Macintosh files keep them: PICT resources of resource
// forks, MacBinary, AppleSingle and AppleDouble files, converted by
// pictconv render and listed by pictconv info; malformed maps; and the
// render library's container interface over the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/container_builder.h"
#include "support/pict_builder.h"
#include "support/pictconv_run.h"

#ifdef PF_HAVE_TOOLS

using containers::FourCC;
using containers::ResourceSpec;
using pictconvrun::Exists;
using pictconvrun::Folder;
using pictconvrun::Pictconv;
using pictconvrun::ReadFile;
using pictconvrun::Result;
using pictconvrun::WriteFile;

namespace {

// Three pictures unlike each other: version 2 with a red oval, version 1
// with a black rectangle, version 2 with a framed oval on another frame.
std::vector<std::vector<uint8_t>> ThreePictures() {
  PictBuilder a = PictBuilder::Picture(2, 0, 0, 100, 200);
  a.Op(0x001A).Word(0xFFFF).Word(0).Word(0); // RGBFgCol red
  a.Op(0x0051).Rect(10, 10, 90, 190).End();  // paintOval
  PictBuilder b = PictBuilder::Picture(1, 0, 0, 60, 80);
  b.Op(0x31).Rect(5, 5, 55, 75).End(); // paintRect
  PictBuilder c = PictBuilder::Picture(2, 10, 20, 130, 140);
  c.Op(0x0051).Rect(20, 30, 120, 130);
  c.Op(0x0030).Rect(15, 25, 125, 135).End(); // frameRect
  return {a.bytes, b.bytes, c.bytes};
}

std::vector<ResourceSpec> ThreePictsAndAnIcon() {
  std::vector<std::vector<uint8_t>> p = ThreePictures();
  return {{FourCC("PICT"), 128, "Splash", p[0]},
          {FourCC("ICN#"), 128, "Icon", std::vector<uint8_t>(256, 0x55)},
          {FourCC("PICT"), 129, "", p[1]},
          {FourCC("PICT"), -200, "Caf\x8e", p[2]}}; // Mac OS Roman e-acute
}

struct Kind {
  const char *name;
  const char *file;   // the container's file name
  const char *stem;   // its pictures' stem
  std::vector<uint8_t> (*make)(const std::vector<uint8_t> &fork);
};

const Kind kKinds[] = {
    {"resource fork", "pics.rsrc", "pics", [](const std::vector<uint8_t> &fork) { return fork; }},
    {"MacBinary", "pics.bin", "pics",
     [](const std::vector<uint8_t> &fork) {
       return containers::MacBinary(2, "pics", FourCC("APPL"), FourCC("abcd"), {}, fork);
     }},
    {"MacBinary", "three.bin", "three",
     [](const std::vector<uint8_t> &fork) {
       return containers::MacBinary(3, "three", FourCC("rsrc"), FourCC("tst1"), {1, 2, 3}, fork);
     }},
    {"MacBinary", "one.bin", "one",
     [](const std::vector<uint8_t> &fork) {
       return containers::MacBinary(1, "one", FourCC("rsrc"), FourCC("tst1"), {}, fork);
     }},
    {"AppleSingle", "single.as", "single",
     [](const std::vector<uint8_t> &fork) {
       return containers::AppleFile(false, FourCC("rsrc"), FourCC("tst1"), {9, 9, 9}, fork);
     }},
    {"AppleDouble", "._double.pict", "double",
     [](const std::vector<uint8_t> &fork) {
       return containers::AppleFile(true, FourCC("PICT"), FourCC("tst2"), {}, fork);
     }},
};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each picture alone, as a picture file (behind the 512-byte header),
// rendered to alone/N.png.
void RenderAlone(const Folder &f) {
  std::vector<std::vector<uint8_t>> p = ThreePictures();
  for (size_t i = 0; i < p.size(); ++i) {
    PictBuilder b;
    b.bytes = p[i];
    ASSERT_TRUE(WriteFile(f / ("alone" + std::to_string(i) + ".pict"), b.WithFileHeader()));
  }
  Result r = Pictconv(f, "render alone0.pict alone1.pict alone2.pict -d alone");
  ASSERT_EQ(r.status, 0) << r.err;
}

} // namespace

// Every kind of container gives a page for each of its three PICT
// resources, byte for byte the PNG of the same picture converted alone,
// leaves the other resource alone, and info and the manifest name each.
TEST(ContainerInput, EachKindGivesOnePagePerPictResourceAsTheFileAloneDoes) {
  Folder f;
  RenderAlone(f);
  const std::string alone[] = {ReadFile(f / "alone/alone0.png"), ReadFile(f / "alone/alone1.png"),
                               ReadFile(f / "alone/alone2.png")};
  ASSERT_FALSE(alone[0].empty());
  std::vector<uint8_t> fork = containers::ResourceFork(ThreePictsAndAnIcon());
  int n = 0;
  for (const Kind &k : kKinds) {
    SCOPED_TRACE(k.file);
    ASSERT_TRUE(WriteFile(f / k.file, k.make(fork)));
    std::string out = "out" + std::to_string(n++);
    Result r = Pictconv(f, std::string("render ") + pictconvrun::Quote(k.file) + " -d " + out + " --manifest " +
                               out + ".jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ids[] = {"128", "129", "-200"};
    for (int i = 0; i < 3; ++i) {
      std::string page = f / (out + "/" + k.stem + ".PICT-" + ids[i] + ".png");
      EXPECT_EQ(ReadFile(page), alone[i]) << page;
    }
    EXPECT_FALSE(Exists(f / (out + "/" + k.stem + ".ICN#-128.png")));
    EXPECT_TRUE(Contains(r.err, "3 inputs: 3 converted, 0 failed, 0 skipped")) << r.err;

    std::vector<std::string> manifest = Lines(ReadFile(f / (out + ".jsonl")));
    ASSERT_EQ(manifest.size(), 3u);
    EXPECT_TRUE(Contains(manifest[0], "\"input\":\"" + std::string(k.file) + "\"")) << manifest[0];
    EXPECT_TRUE(Contains(manifest[0], "\"resource_id\":128,\"resource_name\":\"Splash\"")) << manifest[0];
    EXPECT_TRUE(Contains(manifest[1], "\"resource_id\":129,\"resource_name\":\"\"")) << manifest[1];
    EXPECT_TRUE(Contains(manifest[2], "\"resource_id\":-200,\"resource_name\":\"Caf\xc3\xa9\"")) << manifest[2];

    Result info = Pictconv(f, std::string("info ") + pictconvrun::Quote(k.file));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, std::string(k.file) + ": " + k.name + ", 4 resources")) << info.out;
    EXPECT_TRUE(Contains(info.out, "  PICT 128 \"Splash\", ")) << info.out;
    EXPECT_TRUE(Contains(info.out, "  PICT 129, ")) << info.out;
    EXPECT_TRUE(Contains(info.out, "  PICT -200 \"Caf\xc3\xa9\", ")) << info.out;
    EXPECT_TRUE(Contains(info.out, "  ICN# 128 \"Icon\", 256 bytes")) << info.out;
    EXPECT_TRUE(Contains(info.out, "    version 1 (file ID 1510)")) << info.out;
    EXPECT_TRUE(Contains(info.out, "    frame 20 10 140 130")) << info.out;
    Result json = Pictconv(f, std::string("info --json ") + pictconvrun::Quote(k.file));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(Contains(json.out, "{\"type\":\"PICT\",\"id\":129,\"name\":\"\",\"bytes\":")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"picture\":{\"file\":")) << json.out;
  }
  // Three pictures do not go to one output.
  Result r = Pictconv(f, "render pics.rsrc -o one.png");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "-o takes a single picture, and pics.rsrc holds 3; use -d DIR")) << r.err;
  EXPECT_FALSE(Exists(f / "one.png"));
}

// bitmaps takes containers too: the objects of each PICT resource.
TEST(ContainerInput, BitmapsWritesTheObjectsOfEachPictResource) {
  Folder f;
  PictBuilder withBitmap = PictBuilder::Picture(2, 0, 0, 8, 8);
  // A one-bit BitsRect of 8 x 8: rowBytes 2, bounds, src, dst, mode, rows.
  withBitmap.Op(0x0090).Word(2).Rect(0, 0, 8, 8).Rect(0, 0, 8, 8).Rect(0, 0, 8, 8).Word(0);
  for (int y = 0; y < 8; ++y) withBitmap.Byte(y % 2 ? 0xAA : 0x55).Byte(0);
  withBitmap.End();
  ASSERT_TRUE(WriteFile(f / "a.rsrc", containers::ResourceFork({{FourCC("PICT"), 300, "", withBitmap.bytes},
                                                                 {FourCC("TEXT"), 1, "", {'h', 'i'}}})));
  Result r = Pictconv(f, "bitmaps a.rsrc -o objects");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(f / "objects/a.PICT-300-0.png")) << r.out;
}

// A MacBinary file whose data fork is a picture converts as the picture,
// and one whose header CRC is wrong is no container.
TEST(ContainerInput, AMacBinaryPictureIsThePictureAndABadCrcIsNoContainer) {
  Folder f;
  RenderAlone(f);
  PictBuilder b;
  b.bytes = ThreePictures()[0];
  std::vector<uint8_t> fork = containers::ResourceFork(ThreePictsAndAnIcon());
  ASSERT_TRUE(WriteFile(f / "picture.bin",
                        containers::MacBinary(2, "picture", FourCC("PICT"), FourCC("tst2"), b.WithFileHeader(), fork)));
  Result r = Pictconv(f, "render picture.bin -d out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(f / "out/picture.png"), ReadFile(f / "alone/alone0.png"));
  EXPECT_FALSE(Exists(f / "out/picture.PICT-128.png"));

  std::vector<uint8_t> bad = containers::MacBinary(2, "bad", FourCC("rsrc"), FourCC("tst1"), {}, fork);
  bad[124] ^= 0x01;
  bad[100] = 1; // no longer a MacBinary I header either
  ASSERT_TRUE(WriteFile(f / "bad.bin", bad));
  r = Pictconv(f, "render bad.bin -d out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "pictconv render: bad.bin: not a picture")) << r.err;
}

namespace {

// A fork with one fault, and what must come of it.
struct MapFault {
  const char *name;
  void (*breakIt)(std::vector<uint8_t> *fork, const containers::ForkLayout &layout);
  const char *message;                // in the refusal (of the map, or of a resource)
  std::vector<std::string> converted; // the ids whose pages are still made
};

const MapFault kMapFaults[] = {
    {"a resource's data begins past the end",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       size_t ref = l.mapOffset + l.refs[2]; // PICT 129
       (*fork)[ref + 5] = 0x7F;
     },
     "pics.rsrc (PICT 129): its data begins past the end of the resource data", {"128", "-200"}},
    {"a resource's length runs past the end",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       size_t ref = l.mapOffset + l.refs[0]; // PICT 128
       size_t data = 256 + ((size_t{(*fork)[ref + 5]} << 16) | ((*fork)[ref + 6] << 8) | (*fork)[ref + 7]);
       containers::Set32(fork, data, 0x7FFFFFFF);
     },
     "pics.rsrc (PICT 128): its data (2147483647 bytes) runs past the end", {"129", "-200"}},
    {"a type counts more resources than the map holds",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       containers::Set16(fork, l.mapOffset + l.types[1] + 4, 0x7FFF); // ICN#: 32768
     },
     "pics.rsrc: the resource map is malformed: type 'ICN#' counts 32768 resources, the map holds",
     {"128", "129", "-200"}},
    {"the type list counts more types than the map holds",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       containers::Set16(fork, l.mapOffset + l.typeList, 0x0FFF);
     },
     "pics.rsrc: the resource map is malformed: the type list counts 4096 types", {"128", "129", "-200"}},
    {"two types share one reference list",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       // ICN# points at PICT's list: its resources would be met twice.
       std::vector<uint8_t> &b = *fork;
       size_t pict = l.mapOffset + l.types[0], icon = l.mapOffset + l.types[1];
       b[icon + 6] = b[pict + 6];
       b[icon + 7] = b[pict + 7];
     },
     "pics.rsrc: the resource map is malformed: the reference list of type", {"128", "129", "-200"}},
    {"a reference list points back into the type list",
     [](std::vector<uint8_t> *fork, const containers::ForkLayout &l) {
       containers::Set16(fork, l.mapOffset + l.types[0] + 6, 2); // PICT's list at the first type entry
     },
     "pics.rsrc: the resource map is malformed: the reference list of type 'PICT' lies inside the type list", {}},
};

} // namespace

// A malformed map is refused with a message naming the file and what is
// wrong; the resources it still places are converted.
TEST(ContainerInput, AMalformedMapIsRefusedAndTheRestConverted) {
  for (const MapFault &c : kMapFaults) {
    SCOPED_TRACE(c.name);
    Folder f;
    containers::ForkLayout layout;
    std::vector<uint8_t> fork = containers::ResourceFork(ThreePictsAndAnIcon(), &layout);
    c.breakIt(&fork, layout);
    ASSERT_TRUE(WriteFile(f / "pics.rsrc", fork));
    Result r = Pictconv(f, "render pics.rsrc -d out --manifest m.jsonl");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, std::string("pictconv render: ") + c.message)) << r.err;
    size_t pages = 0;
    for (const char *id : {"128", "129", "-200"}) {
      bool wanted = false;
      for (const std::string &w : c.converted) wanted = wanted || w == id;
      EXPECT_EQ(Exists(f / ("out/pics.PICT-" + std::string(id) + ".png")), wanted) << id;
      pages += wanted;
    }
    std::string manifest = ReadFile(f / "m.jsonl");
    EXPECT_TRUE(Contains(manifest, "\"status\":\"failed\"")) << manifest;
    EXPECT_EQ(Lines(manifest).size() >= pages + 1, true) << manifest;
    Result info = Pictconv(f, "info pics.rsrc");
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(Contains(info.err, c.message)) << info.err;
  }
}

// The C interface: kinds, the resources of every type with their places,
// a resource of another type refused as no picture, and a file that is no
// container opening as one of kind none.
TEST(ContainerInput, TheRenderLibraryListsAndOpensResources) {
  Folder f;
  std::vector<uint8_t> fork = containers::ResourceFork(ThreePictsAndAnIcon());
  std::vector<uint8_t> single = containers::AppleFile(false, FourCC("rsrc"), FourCC("tst1"), {1}, fork);
  ASSERT_TRUE(WriteFile(f / "x.as", single));
  pictrender_container *c = nullptr;
  char *error = nullptr;
  ASSERT_EQ(pictrender_container_open_path((f / "x.as").c_str(), &c, &error), PICTRENDER_OK);
  EXPECT_EQ(pictrender_container_kind_of(c), PICTRENDER_CONTAINER_APPLESINGLE);
  EXPECT_STREQ(pictrender_container_error(c), "");
  ASSERT_EQ(pictrender_container_count(c), 4u);
  const struct {
    const char *type;
    int32_t id;
    const char *name;
  } expected[] = {{"PICT", 128, "Splash"}, {"PICT", 129, ""}, {"PICT", -200, "Caf\xc3\xa9"}, {"ICN#", 128, "Icon"}};
  std::vector<std::vector<uint8_t>> pictures = ThreePictures();
  for (size_t i = 0; i < 4; ++i) {
    pictrender_resource r{};
    ASSERT_EQ(pictrender_container_resource(c, i, &r), PICTRENDER_OK);
    EXPECT_STREQ(r.type_text, expected[i].type);
    EXPECT_EQ(r.id, expected[i].id);
    EXPECT_STREQ(r.name, expected[i].name);
    EXPECT_EQ(r.error, nullptr);
    ASSERT_LE(r.offset + r.length, single.size());
    const std::vector<uint8_t> want = i < 3 ? pictures[i] : std::vector<uint8_t>(256, 0x55);
    EXPECT_EQ(std::vector<uint8_t>(single.begin() + static_cast<long>(r.offset),
                                   single.begin() + static_cast<long>(r.offset + r.length)),
              want);
  }
  pictrender_document *doc = nullptr;
  ASSERT_EQ(pictrender_container_open_resource(c, 1, nullptr, &doc, &error), PICTRENDER_OK) << error;
  pictrender_info info{};
  ASSERT_EQ(pictrender_get_info(doc, &info), PICTRENDER_OK);
  EXPECT_EQ(info.file_id, 1510);
  EXPECT_EQ(info.width_pixels, 80u);
  EXPECT_EQ(info.height_pixels, 60u);
  pictrender_close(doc);
  EXPECT_EQ(pictrender_container_open_resource(c, 3, nullptr, &doc, &error), PICTRENDER_ERROR_NOT_PICTURE);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(Contains(error, "(ICN# 128): not a PICT resource")) << error;
  pictrender_free(error);
  EXPECT_EQ(doc, nullptr);
  pictrender_container_close(c);

  // Picture files, and what is none of these, are no containers.
  PictBuilder b;
  b.bytes = pictures[0];
  ASSERT_TRUE(WriteFile(f / "a.pict", b.WithFileHeader()));
  ASSERT_TRUE(WriteFile(f / "b.pict", b.bytes));
  ASSERT_TRUE(WriteFile(f / "notes.txt", std::vector<uint8_t>(300, 'x')));
  for (const char *name : {"a.pict", "b.pict", "notes.txt"}) {
    ASSERT_EQ(pictrender_container_open_path((f / name).c_str(), &c, &error), PICTRENDER_OK) << name;
    EXPECT_EQ(pictrender_container_kind_of(c), PICTRENDER_CONTAINER_NONE) << name;
    EXPECT_EQ(pictrender_container_count(c), 0u) << name;
    pictrender_container_close(c);
  }
  EXPECT_EQ(pictrender_container_open_path((f / "absent").c_str(), &c, &error), PICTRENDER_ERROR_IO);
  EXPECT_EQ(c, nullptr);
  pictrender_free(error);
}

// Truncating a container anywhere, or filling it with noise, never
// crashes, and every message names the file.
TEST(ContainerInput, CutAndScrambledContainersEndWithAReason) {
  Folder f;
  std::vector<uint8_t> fork = containers::ResourceFork(ThreePictsAndAnIcon());
  std::vector<uint8_t> whole = containers::MacBinary(2, "cut", FourCC("rsrc"), FourCC("tst1"), {}, fork);
  unsigned seed = 7;
  for (size_t cut : {size_t{0}, size_t{100}, size_t{128}, size_t{200}, whole.size() / 2, whole.size() - 20}) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    for (int flip = 0; flip < 4 && cut > 140; ++flip) {
      seed = seed * 1103515245u + 12345u;
      part[128 + (seed >> 8) % (cut - 128)] ^= static_cast<uint8_t>(seed >> 16);
    }
    SCOPED_TRACE(cut);
    ASSERT_TRUE(WriteFile(f / "cut.bin", part));
    pictrender_container *c = nullptr;
    ASSERT_EQ(pictrender_container_open_path((f / "cut.bin").c_str(), &c, nullptr), PICTRENDER_OK);
    for (size_t i = 0; i < pictrender_container_count(c); ++i) {
      pictrender_document *doc = nullptr;
      char *error = nullptr;
      pictrender_status s = pictrender_container_open_resource(c, i, nullptr, &doc, &error);
      if (s == PICTRENDER_OK) {
        pictrender_image image{};
        pictrender_render_image(doc, nullptr, &image);
        pictrender_image_free(&image);
        pictrender_close(doc);
      } else {
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(Contains(error, "cut.bin")) << error;
      }
      pictrender_free(error);
    }
    std::string fault = pictrender_container_error(c);
    if (!fault.empty()) {
      EXPECT_EQ(fault.rfind(f / "cut.bin", 0), 0u) << fault;
    }
    pictrender_container_close(c);
  }
}

#endif
