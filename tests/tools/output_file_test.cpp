// Writing an output whole or not at all, with either kind of temporary
// file: one with no name until it is linked into place, or a hidden name
// beside the output that is renamed into place (where the file system has
// no unnamed files).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "folder_entries.h"
#include "support/raster_support.h"

#ifdef PF_HAVE_TOOLS
#include "output_file.h"

namespace {

std::string Text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OutputFile, EitherTemporaryFileIsPutInPlaceWholeOrNotAtAll) {
  for (bool unnamed : {true, false}) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (replacing ? ", replacing" : ", new"));
      raster::TempDir dir;
      std::string path = dir / "page.png";
      if (replacing) {
        std::ofstream(path) << "old";
        ASSERT_EQ(chmod(path.c_str(), 04754), 0);
      }
      pfout::OutputOptions options;
      options.unnamedTemporary = unnamed;
      std::string error;
      std::unique_ptr<pfout::OutputFile> out = pfout::OutputFile::Open(path, options, &error);
      ASSERT_TRUE(out) << error;
      EXPECT_TRUE(out->replacesFile());
      ASSERT_TRUE(out->Write("new bytes", 9));
      // In flight: the old file as it was, and beside it a hidden file only
      // when the temporary file has a name.
      std::vector<std::string> during = Entries(dir.path);
      std::vector<std::string> expected;
      if (replacing) expected.push_back("page.png");
      if (!unnamed) {
        ASSERT_EQ(during.size(), expected.size() + 1);
        EXPECT_EQ(during[0].rfind(".page.png.", 0), 0u) << during[0];
      } else {
        EXPECT_EQ(during, expected);
      }
      if (replacing) {
        EXPECT_EQ(Text(path), "old");
      }
      ASSERT_TRUE(out->Commit(&error)) << error;
      EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"page.png"});
      EXPECT_EQ(Text(path), "new bytes");
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      if (replacing) {
        EXPECT_EQ(info.st_mode & 07777, 0754u);
      }

      // Given up: nothing new is left, the old file stays.
      std::unique_ptr<pfout::OutputFile> dropped = pfout::OutputFile::Open(path, options, &error);
      ASSERT_TRUE(dropped) << error;
      dropped->Write("half", 4);
      dropped.reset();
      EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"page.png"});
      EXPECT_EQ(Text(path), "new bytes");
    }
  }
}

} // namespace

#endif
