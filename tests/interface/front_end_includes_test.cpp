// The front ends stand on the public C headers only: every C and C++ source
// of tools/pictconv/, python/, pixbuf/, qt/, web/ and examples/ includes
// only headers of include/pictfilter/ ("pictfilter/NAME.h") and headers of
// its own folder, besides system and third-party headers (in angle
// brackets, which must not name a header of src/, host/, render/ or
// pictconv through an include path). A crossing fails, naming the file and the include. And the
// render library's cairo-free part, which the browser module is built from,
// reaches no cairo, however deep its includes go.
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

// Whether `name` is one of the project's own headers outside
// include/pictfilter/ (the filter's, the host library's, the render
// library's, pictconv's).
bool IsInternalHeader(const std::string &name) {
  for (const char *folder : {"src", "host", "render", "tools/pictconv"})
    if (fs::is_regular_file(kSource / folder / name)) return true;
  return false;
}

// "FILE: INCLUDE" for each quoted include of `file` that is neither public
// nor its own folder's, and each angled one that names an internal header
// (through an include path).
std::vector<std::string> Crossings(const fs::path &file) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    std::string name = m[2];
    bool isPublic = name.rfind("pictfilter/", 0) == 0 && fs::is_regular_file(kSource / "include" / name);
    bool isOwn = fs::is_regular_file(file.parent_path() / name);
    bool crosses = m[1] == "\"" ? !isPublic && !isOwn : !isPublic && !isOwn && IsInternalHeader(name);
    if (crosses) found.push_back(fs::relative(file, kSource).generic_string() + ": " + name);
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
  std::vector<std::string> found = FrontEndCrossings({"tools/pictconv", "python", "pixbuf", "qt", "web", "examples"});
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
                                      "  #  include \"pfhost.h\"\n#include \"pictfilter/absent.h\"\n"
                                      "#include <pictfilter/pictfilter.h>\n#include <picture_info.h>\n";
  std::vector<std::string> found = Crossings(dir / "front.cpp");
  fs::remove_all(dir);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NE(found[0].find("front.cpp: pfhost.h"), std::string::npos) << found[0];
  EXPECT_NE(found[1].find("front.cpp: pictfilter/absent.h"), std::string::npos) << found[1];
  EXPECT_NE(found[2].find("front.cpp: picture_info.h"), std::string::npos) << found[2];
}

// The quoted and the angled includes of a file.
void IncludesOf(const fs::path &file, std::vector<std::string> *quoted, std::vector<std::string> *angled) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    (m[1] == "<" ? angled : quoted)->push_back(m[2]);
  }
}

// The sources render/cairo_free.cmake lists.
std::vector<fs::path> CairoFreeSources() {
  std::ifstream in(kSource / "render/cairo_free.cmake");
  std::string line;
  std::vector<fs::path> files;
  static const std::regex source(R"(\$\{CMAKE_CURRENT_LIST_DIR\}/([A-Za-z0-9_./]+\.cpp))");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, source)) files.push_back(kSource / "render" / std::string(m[1]));
  }
  return files;
}

// "FILE: INCLUDE" for each include, followed through the project's headers
// (render/, host/, include/), that is cairo's or a drawing header of render/.
std::vector<std::string> CairoReached(const std::vector<fs::path> &sources) {
  const std::vector<fs::path> folders = {kSource / "render", kSource / "host", kSource / "include"};
  std::vector<std::string> found;
  std::set<std::string> seen;
  std::vector<fs::path> pending = sources;
  while (!pending.empty()) {
    fs::path file = pending.back();
    pending.pop_back();
    if (!seen.insert(file.lexically_normal().string()).second) continue;
    std::vector<std::string> quoted, angled;
    IncludesOf(file, &quoted, &angled);
    std::string where = fs::relative(file, kSource).generic_string();
    for (const std::string &name : angled)
      if (name.rfind("cairo", 0) == 0 || name.find("/cairo") != std::string::npos) found.push_back(where + ": " + name);
    for (const std::string &name : quoted) {
      if (name.find("cairo") != std::string::npos || name == "painter.h" || name == "page_render.h") {
        found.push_back(where + ": " + name);
        continue;
      }
      fs::path next = file.parent_path() / name;
      for (size_t i = 0; !fs::exists(next) && i < folders.size(); ++i) next = folders[i] / name;
      if (fs::exists(next)) pending.push_back(next);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(RenderCairoFreePart, ReachesNoCairo) {
  std::vector<fs::path> sources = CairoFreeSources();
  ASSERT_GE(sources.size(), 5u) << "render/cairo_free.cmake lists no sources";
  for (const fs::path &f : sources) EXPECT_TRUE(fs::exists(f)) << f;
  for (const std::string &c : CairoReached(sources)) ADD_FAILURE() << c << ": the cairo-free part reaches cairo";
  // The check itself: the painting half of the C interface is caught.
  EXPECT_FALSE(CairoReached({kSource / "render/pictrender_cairo.cpp"}).empty());
}

} // namespace
