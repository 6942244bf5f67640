// The front ends stand on the public C headers only: every C and C++ source
// of tools/pictconv/, python/, pixbuf/, qt/ and web/ includes, with quotes,
// only headers of include/pictfilter/ ("pictfilter/NAME.h") and headers of
// its own folder; anything with angle brackets is a system or third-party
// header. A crossing fails, naming the file and the include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = PF_SOURCE_DIR;

bool IsSource(const fs::path &p) {
  static const std::set<std::string> kinds = {".c", ".cc", ".cpp", ".h", ".hpp"};
  return kinds.count(p.extension().string()) > 0;
}

// "FILE: INCLUDE" for each quoted include of `file` that is neither public
// nor its own folder's.
std::vector<std::string> Crossings(const fs::path &file) {
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    std::string name = m[1];
    bool isPublic = name.rfind("pictfilter/", 0) == 0 && fs::exists(kSource / "include" / name);
    bool isOwn = fs::exists(file.parent_path() / name);
    if (!isPublic && !isOwn) found.push_back(fs::relative(file, kSource).generic_string() + ": " + name);
  }
  return found;
}

std::vector<std::string> FrontEndCrossings(const std::vector<std::string> &folders) {
  std::vector<std::string> found;
  for (const std::string &folder : folders) {
    if (!fs::exists(kSource / folder)) continue;
    for (auto it = fs::recursive_directory_iterator(kSource / folder); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && (it->path().filename() == "node_modules" || it->path().filename().string()[0] == '.'))
        it.disable_recursion_pending();
      else if (it->is_regular_file() && IsSource(it->path()))
        for (std::string &c : Crossings(it->path())) found.push_back(std::move(c));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(FrontEndIncludes, OnlyPublicHeadersAndTheirOwn) {
  std::vector<std::string> found = FrontEndCrossings({"tools/pictconv", "python", "pixbuf", "qt", "web"});
  ASSERT_TRUE(fs::exists(kSource / "tools/pictconv/main.cpp")) << "the sources are not at " << kSource;
  for (const std::string &c : found) ADD_FAILURE() << c << ": a front end includes a header that is not public";
}

// The check itself: a planted source that reaches into the host library is
// named with its include; public and own headers pass.
TEST(FrontEndIncludes, NamesTheFileAndTheInclude) {
  fs::path dir = fs::temp_directory_path() / ("pf-includes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  std::ofstream(dir / "own.h") << "\n";
  std::ofstream(dir / "front.cpp") << "#include <vector>\n#include \"pictfilter/pictrender.h\"\n#include \"own.h\"\n"
                                      "  #  include \"pfhost.h\"\n#include \"pictfilter/absent.h\"\n";
  std::vector<std::string> found = Crossings(dir / "front.cpp");
  fs::remove_all(dir);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].find("front.cpp: pfhost.h"), std::string::npos) << found[0];
  EXPECT_NE(found[1].find("front.cpp: pictfilter/absent.h"), std::string::npos) << found[1];
}

} // namespace
