// The conventions every pictconv command keeps: --version, complete help,
// "-" for standard input and standard output, output folders made when
// missing, messages of one form and one set of exit statuses, and a manual
// page that describes every option the commands take.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "support/pictconv_run.h"

#ifdef PF_HAVE_TOOLS

using pictconvrun::Exists;
using pictconvrun::Folder;
using pictconvrun::Input;
using pictconvrun::IsFolder;
using pictconvrun::ReadFile;
using pictconvrun::Result;
using pictconvrun::Pictconv;

namespace {

// Runs pictconv as a separate program and judges it by exit status, standard output, standard
// error and the files it leaves. Most tests make a fresh Workspace, name files relative to it in
// the arguments, and compare a run with a fixed text or with a second run that should give the
// same bytes. Commands and OptionsOf read the program's own help, so the manual page is checked
// against what the help lists and not against a list kept here. The sample picture is the shared
// input, and some expected values below, such as its object count, depend on its content.
const std::string kSample = std::string(PF_SOURCE_DIR) + "/samples/sample.pict";

// Text without a newline comes back whole, because find then gives npos and substr takes
// everything.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// rfind with position 0 can match only at the very start, so the rest of a long text is not
// searched. An empty prefix matches any text.
bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// A folder holding the sample picture and a file that is no picture.
struct Workspace : Folder {
  // Both files get fixed names, which the tests use as relative paths. The text file exists but
  // cannot be converted, so it tests a different failure from absent.pict, which is never made.
  Workspace() {
    std::system(("cp " + pictconvrun::Quote(kSample) + " " + pictconvrun::Quote(*this / "sample.pict")).c_str());
    std::ofstream(*this / "notes.txt") << "plain text, no picture in it\n";
  }
};

TEST(PictconvConventions, VersionNamesTheReleaseAndTheFilterItLoads) {
  Folder here;
  for (const char *option : {"--version", "-V"}) {
    Result r = Pictconv(here, option);
    EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    EXPECT_EQ(FirstLine(r.out), std::string("pictconv ") + PF_PROJECT_VERSION) << option;
    // If there is no newline, npos + 1 wraps to 0 and `second` is the whole output, which then
    // fails the prefix check below.
    std::string second = r.out.substr(r.out.find('\n') + 1);
    ASSERT_TRUE(StartsWith(second, "filter library: ")) << option << ": " << r.out;
    // "filter library: " is 16 characters long, and the ASSERT above makes sure that many are
    // there. What follows up to the line's end is taken as a path.
    std::string library = FirstLine(second.substr(16));
    EXPECT_TRUE(Exists(library)) << option << ": " << library;
  }
}

// One command line and the answer expected from it. An empty message is a check too: standard
// error must then be empty, not merely ignored.
struct StatusCase {
  const char *name;
  std::string arguments;
  int status;
  std::string message; // the start of standard error's first line; empty: none
};

// 0 every input converted, 1 some input failed, 2 a usage error, in every
// command; every message begins "pictconv COMMAND: " and, when a file is
// at fault, goes on with that file.
TEST(PictconvConventions, EveryCommandAnswersWithTheSameStatusesAndMessages) {
  // Only the first two rows expect a message without a command's name in its prefix, as no known
  // command was given. Wrong arguments give 2 even when the input file is good; a file that is
  // missing or is no picture gives 1.
  const StatusCase cases[] = {
      {"no command", "", 2, "usage: pictconv"},
      {"unknown command", "frobnicate", 2, "pictconv: unknown command"},
      {"trace converts", "trace sample.pict", 0, ""},
      {"trace unknown option", "trace --frob sample.pict", 2, "pictconv trace: unknown option --frob"},
      {"trace unknown type", "trace --type 1234 sample.pict", 2, "pictconv trace: unknown --type"},
      {"trace two files", "trace sample.pict sample.pict", 2, "pictconv trace: "},
      {"trace missing file", "trace absent.pict", 1, "pictconv trace: absent.pict: "},
      {"trace not a picture", "trace notes.txt", 1, "pictconv trace: notes.txt: "},
      {"render converts", "render sample.pict -o page.png", 0, ""},
      {"render bad scale", "render sample.pict --scale 0", 2, "pictconv render: --scale"},
      {"render no input", "render", 2, "pictconv render: no INPUT"},
      {"render unknown extension", "render sample.pict -o page.xyz", 2, "pictconv render: cannot tell the format"},
      {"render missing file", "render absent.pict -o page.png", 1, "pictconv render: absent.pict: "},
      {"render not a picture", "render notes.txt -o page.png", 1, "pictconv render: notes.txt: "},
      {"render one of two fails", "render sample.pict notes.txt -d pages", 1, "pictconv render: notes.txt: "},
      {"bitmaps converts", "bitmaps sample.pict -o images", 0, ""},
      {"bitmaps no folder", "bitmaps sample.pict", 2, "pictconv bitmaps: no output folder"},
      {"bitmaps unknown option", "bitmaps sample.pict -o images --frob", 2, "pictconv bitmaps: unknown option"},
      {"bitmaps missing file", "bitmaps absent.pict -o images", 1, "pictconv bitmaps: absent.pict: "},
      {"bitmaps not a picture", "bitmaps notes.txt -o images", 1, "pictconv bitmaps: notes.txt: "},
      {"info converts", "info sample.pict", 0, ""},
      {"info no file", "info", 2, "pictconv info: no FILE"},
      {"info unknown option", "info --frob sample.pict", 2, "pictconv info: unknown option --frob"},
      {"info missing file", "info absent.pict", 1, "pictconv info: absent.pict: "},
      {"info one of two fails", "info sample.pict notes.txt", 1, "pictconv info: notes.txt: "},
  };
  for (const StatusCase &c : cases) {
    // A new folder for each case, so that pages or folders left by one case cannot affect the
    // next.
    Workspace work;
    Result r = Pictconv(work, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (c.message.empty()) EXPECT_EQ(r.err, "") << c.name;
    else EXPECT_TRUE(StartsWith(r.err, c.message)) << c.name << ": " << FirstLine(r.err);
  }
}

TEST(PictconvConventions, AFailedInputLeavesTheOthersConverted) {
  Workspace work;
  // The good file stands between two bad ones. A run that stopped at notes.txt would leave no
  // sample.png and would not mention absent.pict.
  Result r = Pictconv(work, "render notes.txt sample.pict absent.pict -d pages");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Exists(work / "pages/sample.png"));
  EXPECT_FALSE(Exists(work / "pages/notes.png"));
  // Searched for anywhere in the text, since the message about notes.txt is expected before it.
  EXPECT_NE(r.err.find("pictconv render: absent.pict: "), std::string::npos) << r.err;
}

// A file and the same bytes through standard input, redirected or through
// a pipe that cannot be sought, give the same result in every command.
TEST(PictconvConventions, DashReadsStandardInputInEveryCommand) {
  for (Input input : {Input::Redirected, Input::Piped}) {
    const char *how = input == Input::Piped ? "piped" : "redirected";
    Workspace work;
    Result fromFile = Pictconv(work, "trace sample.pict");
    Result fromStdin = Pictconv(work, "trace -", input, kSample);
    EXPECT_EQ(fromStdin.status, 0) << how << ": " << fromStdin.err;
    EXPECT_EQ(fromStdin.out, fromFile.out) << how;
    // Two empty traces would also be equal; this line makes sure the trace holds calls.
    ASSERT_NE(fromFile.out.find("SoBreak 2 0"), std::string::npos);

    ASSERT_EQ(Pictconv(work, "render sample.pict -o file.png").status, 0);
    Result render = Pictconv(work, "render - -o stdin.png", input, kSample);
    EXPECT_EQ(render.status, 0) << how << ": " << render.err;
    // PNG output can be compared byte for byte, so the picture's source must leave no mark in the
    // file.
    EXPECT_EQ(ReadFile(work / "stdin.png"), ReadFile(work / "file.png")) << how;

    Result info = Pictconv(work, "info -", input, kSample);
    EXPECT_EQ(info.status, 0) << how << ": " << info.err;
    // The report includes a time line, so two runs need not print the same text; the sample's
    // object count is checked instead.
    EXPECT_NE(info.out.find("objects 13"), std::string::npos) << how << ": " << info.out;

    ASSERT_EQ(Pictconv(work, "bitmaps sample.pict -o fromfile").status, 0);
    Result bitmaps = Pictconv(work, "bitmaps - -o fromstdin", input, kSample);
    EXPECT_EQ(bitmaps.status, 0) << how << ": " << bitmaps.err;
    for (const char *index : {"0", "1"}) {
      // With no file name to build on, the images are named after "stdin": stdin-0.png has to
      // equal sample-0.png.
      std::string fromStdinPng = ReadFile(work / (std::string("fromstdin/stdin-") + index + ".png"));
      // Checked first, because two empty results would pass the comparison that follows.
      EXPECT_FALSE(fromStdinPng.empty()) << how << " object " << index;
      EXPECT_EQ(fromStdinPng, ReadFile(work / (std::string("fromfile/sample-") + index + ".png"))) << how;
    }
  }
}

TEST(PictconvConventions, EmptyOrWrongStandardInputIsRefusedAsTheFileDash) {
  Workspace work;
  const std::string commands[] = {"trace -", "render - -o page.png", "bitmaps - -o images", "info -"};
  for (const std::string &command : commands) {
    Result empty = Pictconv(work, command);
    EXPECT_EQ(empty.status, 1) << command;
    // The command's first word: "render - -o page.png" gives "render", so the message must begin
    // "pictconv render: -: ", with the dash in the file's place.
    std::string name = command.substr(0, command.find(' '));
    EXPECT_TRUE(StartsWith(empty.err, "pictconv " + name + ": -: ")) << command << ": " << empty.err;
    Result text = Pictconv(work, command, Input::Piped, work / "notes.txt");
    EXPECT_EQ(text.status, 1) << command;
    EXPECT_TRUE(StartsWith(text.err, "pictconv " + name + ": -: ")) << command << ": " << text.err;
  }
  // Checked after the loop, so it covers both render runs, the one with empty input and the one
  // with plain text.
  EXPECT_FALSE(Exists(work / "page.png"));
}

// "-o -" writes the page to standard output, byte for byte what a file
// gets; the format comes from --format, else PNG.
TEST(PictconvConventions, DashAsOutputWritesStandardOutput) {
  // The options choose the format for both runs. The file name decides only where the first run
  // writes, and its extension agrees with the options.
  struct FormatCase {
    const char *options;
    const char *file;
  };
  const FormatCase cases[] = {{"", "page.png"}, {"--format svg", "page.svg"}, {"--format pdf", "page.pdf"}};
  for (const FormatCase &c : cases) {
    Workspace work;
    ASSERT_EQ(Pictconv(work, std::string("render sample.pict ") + c.options + " -o " + c.file).status, 0) << c.file;
    Result r = Pictconv(work, std::string("render sample.pict ") + c.options + " -o -");
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    std::string expected = ReadFile(work / c.file);
    if (std::string(c.file) == "page.pdf") {
      // A PDF carries its time of making; the rest must agree.
      EXPECT_EQ(r.out.substr(0, 8), expected.substr(0, 8)) << c.file;
      // The first 8 bytes hold the "%PDF-1." header with its version digit. Beyond that only the
      // sizes are compared, and they may differ by up to 64 bytes.
      EXPECT_NEAR(static_cast<double>(r.out.size()), static_cast<double>(expected.size()), 64) << c.file;
    } else {
      EXPECT_EQ(r.out, expected) << c.file;
    }
    // A dash taken as an ordinary name would have left a file called "-" in the folder.
    EXPECT_FALSE(Exists(work / "-")) << c.file;
  }
  // Both ends at once: a pipe in, standard output out.
  Workspace work;
  ASSERT_EQ(Pictconv(work, "render sample.pict -o page.png").status, 0);
  Result both = Pictconv(work, "render - -o -", Input::Piped, kSample);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, ReadFile(work / "page.png"));
  Result sample = Pictconv(work, "render --make-sample -");
  EXPECT_EQ(sample.status, 0) << sample.err;
  // Ties the sample file to the program: if what --make-sample writes changes, samples/sample.pict
  // has to be written anew, or this fails.
  EXPECT_EQ(sample.out, ReadFile(kSample));
}

TEST(PictconvConventions, OutputFoldersAreMadeWhenMissing) {
  Workspace work;
  // Three levels are missing here, so making only the last folder would not be enough.
  Result render = Pictconv(work, "render sample.pict -d pages/of/today");
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(Exists(work / "pages/of/today/sample.png"));
  Result bitmaps = Pictconv(work, "bitmaps sample.pict -o images/of/today");
  EXPECT_EQ(bitmaps.status, 0) << bitmaps.err;
  EXPECT_TRUE(Exists(work / "images/of/today/sample-0.png"));
  EXPECT_TRUE(Exists(work / "images/of/today/sample-1.png"));

  // A file where a folder is to be is not replaced, and said so.
  Result blocked = Pictconv(work, "render sample.pict -d notes.txt/pages");
  // Status 1 and not 2: the arguments are well formed, and the failure shows only when the folder
  // is to be made. Here a parent of the folder is a plain file; in the bitmaps run below the
  // folder itself is.
  EXPECT_EQ(blocked.status, 1);
  EXPECT_TRUE(StartsWith(blocked.err, "pictconv render: notes.txt/pages: ")) << blocked.err;
  Result blockedBitmaps = Pictconv(work, "bitmaps sample.pict -o notes.txt");
  EXPECT_EQ(blockedBitmaps.status, 1);
  EXPECT_TRUE(StartsWith(blockedBitmaps.err, "pictconv bitmaps: notes.txt: ")) << blockedBitmaps.err;
  EXPECT_EQ(ReadFile(work / "notes.txt"), "plain text, no picture in it\n");
  EXPECT_FALSE(IsFolder(work / "notes.txt"));
}

// The commands pictconv lists in its help, and the options each command's
// help names (on its option lines, which begin with two spaces and a dash).
std::vector<std::string> Commands() {
  Folder here;
  Result r = Pictconv(here, "--help");
  std::vector<std::string> names;
  // Two spaces, a lower-case word, then a description. Option lines fail at the dash and more
  // deeply indented lines at the third space, so "  info  ..." gives "info" and "  --version ..."
  // gives nothing.
  std::regex line("^  ([a-z]+) +\\S.*$");
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) names.push_back(m[1]);
  }
  return names;
}

std::set<std::string> OptionsOf(const std::string &help) {
  std::set<std::string> options;
  // An option must follow the line's start, a space, a comma or a bracket, and have a letter after
  // its dashes. "[-o FILE]" gives "-o", while a hyphen inside a word and the quoted '-' for
  // standard input give nothing.
  std::regex option("(^|[ ,\\[])(--?[A-Za-z][A-Za-z-]*)");
  std::istringstream in(help);
  for (std::string l; std::getline(in, l);) {
    // Reads option lines, the usage line and lines indented by four spaces or more, where usage or
    // descriptions may run on. Text that begins at the margin is left out.
    if (!StartsWith(l, "  -") && !StartsWith(l, "usage:") && !StartsWith(l, "    ")) continue;
    for (std::sregex_iterator it(l.begin(), l.end(), option), end; it != end; ++it) options.insert((*it)[2]);
  }
  // A set, so an option named in both the usage line and its own line is looked up in the manual
  // once.
  return options;
}

TEST(PictconvConventions, EveryCommandHelpIsCompleteAndTheManualPageCoversIt) {
  std::vector<std::string> commands = Commands();
  // If the help's layout changed and Commands found nothing, the loop below would check nothing
  // and still pass.
  ASSERT_GE(commands.size(), 3u);
  std::string manual = ReadFile(std::string(PF_SOURCE_DIR) + "/tools/pictconv/pictconv.1");
  ASSERT_FALSE(manual.empty());
  std::string plain; // the page without its escapes: "\-\-format" is "--format"
  for (char c : manual)
    if (c != '\\') plain += c;
  // Each status needs a bold line of its own in the manual's source; a digit within a sentence
  // does not count.
  for (const char *status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "EXIT STATUS"})
    EXPECT_NE(plain.find(status), std::string::npos) << status;
  EXPECT_NE(plain.find("PICTFILTER_LIBRARY"), std::string::npos);
  for (const std::string &command : commands) {
    Folder here;
    Result help = Pictconv(here, command + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(StartsWith(help.out, "usage: pictconv " + command)) << command;
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << command;
    EXPECT_NE(help.out.find("'-'"), std::string::npos) << command << " says nothing of standard input";
    EXPECT_EQ(Pictconv(here, command + " -h").out, help.out) << command;
    // The closing quote is left out of the search, so the section title may go on with arguments
    // after the command's name.
    EXPECT_NE(plain.find(".SS \"pictconv " + command), std::string::npos) << command << " has no section";
    std::set<std::string> options = OptionsOf(help.out);
    EXPECT_FALSE(options.empty()) << command;
    for (const std::string &option : options) {
      // The option may not touch a letter or a dash on either side, so "--output" does not count
      // as a mention of "-o". OptionsOf yields only letters and dashes, so the name can go into
      // the pattern without escaping.
      std::regex named("(^|[^A-Za-z-])" + option + "($|[^A-Za-z-])");
      EXPECT_TRUE(std::regex_search(plain, named)) << command << " " << option << " is not in the manual page";
    }
  }
}

TEST(PictconvConventions, RenderHelpSaysWhatAnUnknownExtensionDoes) {
  Folder here;
  Result help = Pictconv(here, "render --help");
  EXPECT_NE(help.out.find("any other extension, or none, is refused as a usage error"), std::string::npos);
  // And it does what it says, both ways.
  Workspace work;
  // Refused as a usage error before anything is written, although the input itself is good.
  EXPECT_EQ(Pictconv(work, "render sample.pict -o page.img").status, 2);
  EXPECT_FALSE(Exists(work / "page.img"));
  Result named = Pictconv(work, "render sample.pict -o page.img --format svg");
  EXPECT_EQ(named.status, 0) << named.err;
  // With --format the extension no longer matters: the SVG goes into page.img, and the name is not
  // altered to fit the format.
  EXPECT_TRUE(StartsWith(ReadFile(work / "page.img"), "<?xml")) << "written under the name given";
}

} // namespace

#endif
