// The memory budget of pictrender's options: a render that would hold more
// is refused with PICTRENDER_ERROR_TOO_LARGE and a message saying what it
// needs, before the memory is taken; one within it renders as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/large_pictures.h"
#include "support/quicktime_builder.h"

#ifdef PF_HAVE_TOOLS

namespace {

constexpr uint64_t kMB = uint64_t{1} << 20;

struct Rendered {
  pictrender_status status = PICTRENDER_ERROR_ARGUMENT;
  std::string error;
  size_t bytes = 0;
};

// Renders `picture` to `format` (or to pixels when format is -1) under
// `budget`, reading as a paging host when `checkpoints` is above 0.
Rendered Render(const std::vector<uint8_t> &picture, uint64_t budget, int format, uint32_t checkpoints = 0) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.memory_budget = budget;
  pictrender_document *doc = nullptr;
  Rendered r;
  r.status = pictrender_open_bytes(picture.data(), picture.size(), "budget.pict", &options, &doc, nullptr);
  if (r.status != PICTRENDER_OK) return r;
  pictrender_render_options ro;
  pictrender_render_options_init(&ro);
  ro.checkpoints = checkpoints;
  if (format < 0) {
    pictrender_image image;
    r.status = pictrender_render_image(doc, &ro, &image);
    r.bytes = image.stride * image.height;
    pictrender_image_free(&image);
  } else {
    r.status = pictrender_render_to(doc, &ro, static_cast<pictrender_format>(format),
                                    [](void *closure, const uint8_t *, size_t length) {
                                      *static_cast<size_t *>(closure) += length;
                                      return 0;
                                    },
                                    &r.bytes);
  }
  r.error = pictrender_error(doc);
  pictrender_close(doc);
  return r;
}

std::vector<uint8_t> BigQuickTime() {
  // A raw 1500 x 1500 image on a small page: decoded whole, it holds about
  // 24 MB while it is decoded (its data, the frame and the RGBA image).
  qtbuild::QuickTimeImage image;
  image.width = image.height = 1500;
  image.data.assign(size_t{1500} * 1500 * 3, 0x80);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
  qtbuild::AppendQuickTime(b, image);
  return b.End().bytes;
}

TEST(RenderMemoryBudget, ARenderBeyondTheBudgetIsRefusedSayingWhatItNeeds) {
  // A 1000 x 1000 page of 32-bit pixels: 4 MB, with a working set of 16 MB.
  std::vector<uint8_t> direct = largepict::DirectPicture(1000, 1000);
  std::vector<uint8_t> quicktime = BigQuickTime();
  struct Case {
    const char *name;
    const std::vector<uint8_t> *picture;
    int format;
    uint32_t checkpoints;
    uint64_t refused, accepted; // budgets
    const char *need;           // what the message names
  };
  const Case cases[] = {
      {"page of pixels", &direct, PICTRENDER_FORMAT_PNG, 0, 18 * kMB, 24 * kMB, "a page of 1000 x 1000 pixels needs 20 MB"},
      {"pixels in memory", &direct, -1, 0, 18 * kMB, 24 * kMB, "a page of 1000 x 1000 pixels needs 20 MB"},
      // A paging read keeps its display list, not a copy of the page.
      {"paging read", &direct, -1, 3, 18 * kMB, 24 * kMB, "a page of 1000 x 1000 pixels needs 20 MB"},
      {"vector page of a bitmap (PDF)", &direct, PICTRENDER_FORMAT_PDF, 0, 18 * kMB, 24 * kMB,
       "a bitmap of 1000 x 1000 pixels"},
      {"QuickTime image decoded whole", &quicktime, PICTRENDER_FORMAT_PNG, 0, 30 * kMB, 40 * kMB,
       "decoding an image of 24 MB"},
      {"QuickTime image decoded whole (SVG)", &quicktime, PICTRENDER_FORMAT_SVG, 0, 30 * kMB, 40 * kMB,
       "decoding an image of 24 MB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rendered refused = Render(*c.picture, c.refused, c.format, c.checkpoints);
    EXPECT_EQ(refused.status, PICTRENDER_ERROR_TOO_LARGE) << refused.error;
    EXPECT_NE(refused.error.find("budget.pict: too large for the memory budget of"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find(c.need), std::string::npos) << c.need << " in " << refused.error;
    Rendered accepted = Render(*c.picture, c.accepted, c.format, c.checkpoints);
    EXPECT_EQ(accepted.status, PICTRENDER_OK) << accepted.error;
    Rendered unbounded = Render(*c.picture, 0, c.format, c.checkpoints);
    EXPECT_EQ(unbounded.status, PICTRENDER_OK) << unbounded.error;
    EXPECT_GT(accepted.bytes, 0u);
    if (c.format != PICTRENDER_FORMAT_PDF) {
      EXPECT_EQ(accepted.bytes, unbounded.bytes);
    }
  }
  // An SVG page writes a bitmap's bands into its document as they come and
  // keeps none of them: the budget that refuses the PDF page takes it.
  Rendered streamed = Render(direct, 18 * kMB, PICTRENDER_FORMAT_SVG);
  EXPECT_EQ(streamed.status, PICTRENDER_OK) << streamed.error;
  EXPECT_EQ(streamed.bytes, Render(direct, 0, PICTRENDER_FORMAT_SVG).bytes);
}

TEST(RenderMemoryBudget, WhatABitmapDeclaresIsNotCounted) {
  // 155 million pixels declared, one row held: the rows that come count,
  // not the size the header claims (and the page, the row that came, is
  // partial).
  std::vector<uint8_t> declared = largepict::DeclaredHugePicture();
  for (int format : {PICTRENDER_FORMAT_PNG, PICTRENDER_FORMAT_SVG}) {
    Rendered r = Render(declared, 17 * kMB, format);
    EXPECT_EQ(r.status, PICTRENDER_PARTIAL) << format << ": " << r.error;
    EXPECT_NE(r.error.find("the data ends in the bitmap at row 2 of 16384"), std::string::npos) << r.error;
    EXPECT_GT(r.bytes, 0u);
  }
}

TEST(RenderMemoryBudget, AnEmbeddedImageIsDecodedStraightIntoItsPixelsWithinTheBudget) {
  std::vector<uint8_t> direct = largepict::DirectPicture(1000, 1000);
  for (uint64_t budget : {18 * kMB, 24 * kMB, uint64_t{0}}) {
    SCOPED_TRACE(budget);
    pictrender_options options;
    pictrender_options_init(&options);
    options.memory_budget = budget;
    pictrender_document *doc = nullptr;
    ASSERT_EQ(pictrender_open_bytes(direct.data(), direct.size(), "budget.pict", &options, &doc, nullptr), PICTRENDER_OK);
    pictrender_embedded_info info;
    pictrender_image image;
    pictrender_status status = pictrender_embedded_image(doc, 0, &info, &image);
    if (budget == 18 * kMB) {
      EXPECT_EQ(status, PICTRENDER_ERROR_TOO_LARGE) << pictrender_error(doc);
      EXPECT_NE(std::string(pictrender_error(doc)).find("an image of 1000 x 1000 pixels needs 20 MB"), std::string::npos)
          << pictrender_error(doc);
    } else {
      ASSERT_EQ(status, PICTRENDER_OK) << pictrender_error(doc);
      ASSERT_EQ(image.width, 1000u);
      ASSERT_EQ(image.height, 1000u);
      for (int y : {0, 64, 999})
        for (int x : {0, 555, 999}) {
          const uint8_t *p = image.pixels + y * image.stride + x * 4;
          for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], largepict::DirectChannel(x, y, c)) << x << "," << y << " " << c;
          EXPECT_EQ(p[3], 255);
        }
      pictrender_image_free(&image);
    }
    pictrender_close(doc);
  }
}

} // namespace

#endif
