// The README and the pages of docs/: the README stays short and keeps the
// two commands a newcomer types, and every relative link of the pages leads
// to a file that exists, and to a heading of it when it names one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRoot = PF_SOURCE_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsFence(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  return i != std::string::npos && line.compare(i, 3, "```") == 0;
}

// The anchor a Markdown renderer gives a heading: lower case, letters,
// digits, '-' and '_' kept, spaces turned into '-', the rest dropped.
std::string Slug(const std::string& heading) {
  std::string slug;
  for (unsigned char c : heading) {
    if (std::isalnum(c)) slug += static_cast<char>(std::tolower(c));
    else if (c == ' ' || c == '-') slug += '-';
    else if (c == '_') slug += '_';
  }
  return slug;
}

// The anchors of a page's headings (outside code blocks); a repeated heading
// gets "-1", "-2", ... as the renderers number them.
std::set<std::string> Anchors(const std::string& text) {
  std::set<std::string> anchors;
  bool code = false;
  for (const std::string& line : Lines(text)) {
    if (IsFence(line)) code = !code;
    if (code || line.empty() || line[0] != '#') continue;
    size_t hashes = line.find_first_not_of('#');
    if (hashes == std::string::npos || line[hashes] != ' ') continue;
    std::string slug = Slug(line.substr(hashes + 1));
    std::string unique = slug;
    for (int n = 1; anchors.count(unique); ++n) unique = slug + "-" + std::to_string(n);
    anchors.insert(unique);
  }
  return anchors;
}

struct Link {
  int line;
  std::string target;
};

// Every inline link's target outside code blocks and code spans.
std::vector<Link> LinksOf(const std::string& text) {
  std::vector<Link> links;
  bool code = false;
  int number = 0;
  for (std::string line : Lines(text)) {
    ++number;
    if (IsFence(line)) code = !code;
    if (code) continue;
    std::string plain;
    bool span = false;
    for (char c : line) {
      if (c == '`') span = !span;
      else if (!span) plain += c;
    }
    for (size_t at = plain.find("]("); at != std::string::npos; at = plain.find("](", at + 2)) {
      size_t end = plain.find(')', at + 2);
      if (end == std::string::npos) break;
      links.push_back({number, plain.substr(at + 2, end - at - 2)});
    }
  }
  return links;
}

std::vector<std::string> Pages() {
  std::vector<std::string> pages = {"README.md"};
  if (DIR* dir = opendir((kRoot + "/docs").c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) pages.push_back("docs/" + name);
    }
    closedir(dir);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string FolderOf(const std::string& page) {
  size_t slash = page.rfind('/');
  return slash == std::string::npos ? "" : page.substr(0, slash + 1);
}

TEST(Docs, TheReadmeIsShortAndHoldsTheTwoCommands) {
  std::string readme = ReadFile(kRoot + "/README.md");
  ASSERT_FALSE(readme.empty());
  EXPECT_LE(Lines(readme).size(), 250u);
  // Each command alone in a fenced block, exactly as a newcomer copies it.
  for (const char* command : {"bash scripts/setup.sh && build/pictconv render samples/sample.pict -o sample.png",
                              "bash scripts/test.sh"}) {
    EXPECT_NE(readme.find(std::string("```sh\n") + command + "\n```\n"), std::string::npos) << command;
  }
  // CI runs the second one.
  EXPECT_NE(ReadFile(kRoot + "/.ci/run").find("\nbash scripts/test.sh\n"), std::string::npos);
}

TEST(Docs, TheDocumentationPagesAreThere) {
  for (const char* page : {"architecture", "rendering", "archives", "front-ends", "packaging", "host",
                           "departures", "windows-32bit", "speed", "testing"}) {
    EXPECT_TRUE(Exists(kRoot + "/docs/" + page + ".md")) << page;
  }
}

TEST(Docs, EveryRelativeLinkLeadsToAFileAndHeadingThatExist) {
  std::vector<std::string> pages = Pages();
  ASSERT_GT(pages.size(), 1u);
  size_t checked = 0;
  for (const std::string& page : pages) {
    std::string text = ReadFile(kRoot + "/" + page);
    for (const Link& link : LinksOf(text)) {
      const std::string& target = link.target;
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      size_t hash = target.find('#');
      std::string file = target.substr(0, hash);
      std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      std::string path = file.empty() ? kRoot + "/" + page : kRoot + "/" + FolderOf(page) + file;
      std::string where = page + ":" + std::to_string(link.line) + ": " + target;
      ++checked;
      if (!Exists(path)) {
        ADD_FAILURE() << where << ": no such file";
        continue;
      }
      if (!anchor.empty()) {
        EXPECT_TRUE(Anchors(ReadFile(path)).count(anchor)) << where << ": no such heading";
      }
    }
  }
  EXPECT_GT(checked, 20u);  // the pages do link to each other
}

TEST(Docs, TheAnchorsAreTheRenderersOnes) {
  EXPECT_EQ(Slug("On the desktop: image viewers and thumbnails"), "on-the-desktop-image-viewers-and-thumbnails");
  EXPECT_EQ(Slug("QuickTime images (`PF_EXT_QUICKTIME`, bit 0)"), "quicktime-images-pf_ext_quicktime-bit-0");
  std::set<std::string> anchors = Anchors("# A\n```\n# not a heading\n```\n## A\n#nospace\n");
  EXPECT_EQ(anchors, (std::set<std::string>{"a", "a-1"}));
}

}  // namespace
