// The filter library exports exactly its entry points: read from its dynamic
// symbol table, not from what dlsym happens to find.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "pfhost.h"

namespace {

// The defined global and weak names of an ELF image's dynamic symbol table,
// for 32-bit and 64-bit images alike.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> DefinedDynamicSymbolsOf(const std::vector<uint8_t> &image) {
  std::set<std::string> names;
  // An image too short for the header gives an empty set, which then fails the comparison with the
  // expected names.
  if (image.size() < sizeof(Ehdr)) return names;
  Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // Section headers lie e_shentsize bytes apart, starting at e_shoff. They are copied out because
  // a byte buffer promises no alignment for a struct.
  auto section = [&](size_t i) {
    Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    Shdr strings = section(symbols.sh_link);
    for (size_t at = symbols.sh_offset; at + sizeof(Sym) <= symbols.sh_offset + symbols.sh_size; at += sizeof(Sym)) {
      Sym sym;
      std::memcpy(&sym, image.data() + at, sizeof sym);
      // Undefined entries are imports, and the table's first entry has no name; neither is an
      // export.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
      // The binding is in the upper four bits: 0x12 gives 1, which is STB_GLOBAL.
      int bind = sym.st_info >> 4; // ELF32_ST_BIND and ELF64_ST_BIND alike
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      names.insert(reinterpret_cast<const char *>(image.data() + strings.sh_offset + sym.st_name));
    }
  }
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::vector<uint8_t> &image) {
  // The length check comes first so that the magic and the class byte can be read.
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
  if (image[EI_CLASS] == ELFCLASS64) return DefinedDynamicSymbolsOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
  if (image[EI_CLASS] == ELFCLASS32) return DefinedDynamicSymbolsOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
  return {};
}

TEST(Exports, ExactlyTheEntryPoints) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(pfhost::ReadWholeFile(pfhost::DefaultFilterPath(), &image, &error)) << error;
  std::set<std::string> expected = {
      "VwGetRtns",       "VwGetInfo",        "VwAllocProc",        "VwFreeProc",   "VwSetSoRtn",
      "VwSetUser",       "VwDoSpecial",      "SODummy",            "VwGetSectionData",
      "VwSetSectionData", "VwStreamReadRecord", "VwLocalUp",       "VwLocalDown",  "VwGetData",
      "VwSetData",       "VwStreamTell",     "VwStreamSeek",       "VwStreamOpen", "VwStreamRead",
      "VwStreamSection", "VwStreamClose"};
  ASSERT_EQ(expected.size(), 21u);
  std::set<std::string> found = DefinedDynamicSymbols(image);
  EXPECT_EQ(found, expected);
}

#ifdef PF_HAVE_TOOLS
// The names `pattern` (its first group) finds in the file at `path`.
std::set<std::string> NamesIn(const std::string &path, const std::regex &pattern) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  std::set<std::string> names;
  for (std::sregex_iterator it(all.begin(), all.end(), pattern), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The render library exports what its header declares, and its Debian
// symbols file lists exactly that: a function added to one is added to all.
TEST(Exports, TheRenderLibraryExportsWhatItsHeaderAndSymbolsFileName) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(pfhost::ReadWholeFile(std::string(PF_BUILD_DIR) + "/libpictrender.so.0", &image, &error)) << error;
  std::set<std::string> exported = DefinedDynamicSymbols(image);
  std::set<std::string> declared = NamesIn(std::string(PF_SOURCE_DIR) + "/include/pictfilter/pictrender.h",
                                           std::regex(R"(PICTRENDER_API [^;(]*\b(pictrender_\w+)\s*\()"));
  std::set<std::string> listed = NamesIn(std::string(PF_SOURCE_DIR) + "/debian/libpictrender0.symbols",
                                         std::regex(R"(\n (pictrender_\w+)@Base)"));
  EXPECT_GT(declared.size(), 30u);
  EXPECT_EQ(exported, declared);
  EXPECT_EQ(listed, declared);
}
#endif

TEST(Exports, AliasesOfTheEmptyRoutineAreOneRoutine) {
  auto api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), nullptr);
  ASSERT_TRUE(api);
  void *dummy = dlsym(api->library, "SODummy");
  ASSERT_NE(dummy, nullptr);
  // These names must resolve to the very address of SODummy, not just to routines that behave
  // alike.
  for (const char *alias : {"VwGetSectionData", "VwSetSectionData", "VwStreamReadRecord"})
    EXPECT_EQ(dlsym(api->library, alias), dummy) << alias;
  EXPECT_EQ(reinterpret_cast<void *>(api->Dummy), dummy);
}

} // namespace
