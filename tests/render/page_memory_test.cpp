// A page of pixels asked for through the C interface is painted in the
// buffer that is handed back, so a render holds the page once: its peak is
// the page and the working set, not a page and a copy of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pict_builder.h"

#ifdef PF_HAVE_TOOLS

namespace {

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(PageMemory, APageOfPixelsIsHeldOnce) {
  SmallSanitizerQuarantine quarantine;
  char folder[] = "/tmp/pictfilter-pagememory-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  // A 1 x 1 page measures the process itself; a 4000 x 4000 page of a few
  // filled shapes is 64 MB of pixels.
  WriteBytes(dir + "/tiny.pict", PictBuilder::Picture(2, 0, 0, 1, 1).End().bytes);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 4000, 4000);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0).Op(0x0031).Rect(100, 100, 3900, 3900);  // RGBFgCol, paintRect
  b.Op(0x001A).Word(0).Word(0).Word(0xFFFF).Op(0x0051).Rect(500, 500, 3500, 3500);  // paintOval
  WriteBytes(dir + "/page.pict", b.End().bytes);
  ChildEnd base = RunChild({PF_RENDER_OPEN_PATH, dir + "/tiny.pict"});
  ASSERT_EQ(base.exitCode, 0) << base.err;
  ChildEnd page = RunChild({PF_RENDER_OPEN_PATH, dir + "/page.pict"});
  ASSERT_EQ(page.exitCode, 0) << page.err;
  const long pageKb = 4000L * 4000L * 4 / 1024;
  EXPECT_LE(page.peakRssKb, base.peakRssKb + pageKb + pageKb / 4)
      << "peak " << page.peakRssKb / 1024 << " MB for a page of " << pageKb / 1024 << " MB; the process alone "
      << base.peakRssKb / 1024 << " MB";
  std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace

#endif
