// What a QuickTime image may claim for its data, as pictconv render meets
// it: a few bytes, or kilobytes of zeros, claiming millions of pixels are
// refused before anything is allocated, so the conversion stays small and the
// picture's stand-in shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/child_process.h"
#include "support/pictconv_run.h"
#include "support/quicktime_builder.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

namespace {

struct ClaimCase {
  const char *name;
  const char *codec;
  int depth;
  int width, height;
  std::vector<uint8_t> data;
};

// The image shrunk to 60 x 60 at the top left of a 100 x 80 picture, with
// its stand-in over it.
std::vector<uint8_t> Picture(const ClaimCase &c) {
  qtbuild::QuickTimeImage image;
  image.codec = c.codec;
  image.depth = c.depth;
  image.width = c.width;
  image.height = c.height;
  image.data = c.data;
  image.scaleX = static_cast<int32_t>((int64_t{60} << 16) / c.width);
  image.scaleY = static_cast<int32_t>((int64_t{60} << 16) / c.height);
  return qtbuild::PictureWithStandIn(image, 0, 0, 60, 60);
}

TEST(QuickTimeAllowanceCommand, LargeClaimsOfLittleDataCostLittleMemory) {
  const std::vector<uint8_t> zeros(9 * 1024, 0);
  const std::vector<ClaimCase> cases = {
      {"AnimationOfEightBytes", "rle ", 24, 4096, 4096, {0, 0, 0, 8, 0, 0, 0xFF, 0xFF}},
      {"RawZeros", "raw ", 24, 6000, 6000, zeros},
      {"AnimationZeros", "rle ", 24, 6000, 6000, zeros},
      {"AppleVideoZeros", "rpza", 16, 6000, 6000, zeros},
      {"GraphicsZeros", "smc ", 8, 6000, 6000, zeros},
      {"CinepakZeros", "cvid", 24, 6000, 6000, zeros},
      {"PlanarRgbZeros", "8BPS", 24, 6000, 6000, zeros},
  };
  pictconvrun::Folder folder;
  SmallSanitizerQuarantine quarantine;
  for (const ClaimCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string picture = folder / (std::string(c.name) + ".pict"), png = folder / (std::string(c.name) + ".png");
    ASSERT_TRUE(pictconvrun::WriteFile(picture, Picture(c)));
    ChildEnd end = RunChild({PF_PICTCONV_PATH, "render", picture, "-o", png});
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_NE(end.err.find("x " + std::to_string(c.height) + " pixels is too large for its"), std::string::npos)
        << end.err;
    EXPECT_LT(end.peakRssKb, 100 * 1024) << "a peak of " << end.peakRssKb / 1024 << " MB";
    renderprobe::Image page = renderprobe::ReadPng(png);
    ASSERT_EQ(page.width, 100);
    EXPECT_EQ(page.At(30, 30), 0x000000u) << "the stand-in does not show";
    EXPECT_EQ(page.At(80, 70), 0xFFFFFFu);
  }
}

} // namespace

#endif
