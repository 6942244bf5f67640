// pictconv render over batches, as archives run it: the plan of a batch
// (what is refused, what is skipped, at what cost), lists of inputs, the
// manifest, reruns, time limits and the shared memory budget.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pict_builder.h"
#include "support/pictconv_run.h"

#ifdef PF_HAVE_TOOLS
#include "batch_io.h"
#include "batch_plan.h"
#include "memory_budget.h"
#include "tool_common.h"

using pictconvrun::Exists;
using pictconvrun::Folder;
using pictconvrun::Input;
using pictconvrun::Pictconv;
using pictconvrun::Quote;
using pictconvrun::ReadFile;
using pictconvrun::Result;

namespace {

// At scale 1 the sample converts to a 320 x 240 page; the manifest and memory tests below count on
// that size.
const std::string kSample = std::string(PF_SOURCE_DIR) + "/samples/sample.pict";

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller's next step. An existing file is truncated, and binary mode keeps NULs and
// line ends as given.
void Write(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  Write(path, std::string(bytes.begin(), bytes.end()));
}

// Sets a file's modification time `seconds` from now.
void Age(const std::string &path, int seconds) {
  // A negative count lies in the past, so Age(path, -100) makes a file 100 seconds old. Access and
  // modification time are set alike. The tests set times outright because files written one right
  // after the other could have the same time or the wrong order.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  // A flag of 0 follows symbolic links, so the target's time would change. A failed assertion
  // returns from this helper only; the calling test carries on, marked as failed.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A newline at the end adds no empty line, so "a\nb\n" gives two entries and the size can be
// compared with the number of manifest entries. An empty line in the middle is kept.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A picture that takes half a minute to paint: many page-sized rectangles.
std::vector<uint8_t> SlowPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  // Each rectangle covers the whole 1000 x 1000 frame, so the file of a few megabytes asks for
  // 400000 x 1000000 pixels of painting. The cost lies in the painting, not in reading the file.
  for (int i = 0; i < 400000; ++i) b.Op(0x31).Rect(0, 0, 1000, 1000);
  return b.End().bytes;
}

// --- the plan ----------------------------------------------------------------

struct PlanCase {
  const char *name;
  std::function<void(const Folder &)> make; // files in the folder
  std::vector<std::string> inputs;          // names in the folder
  std::string dir;                          // outputs go to dir/<stem>.png; empty: beside the folder's root
  bool skipExisting;
  // For each input: "convert", "skip" or the start of the refusal after "INPUT: ".
  std::vector<std::string> expected;
};

// Hands the planner a stat function that counts its calls. The function holds a pointer to this
// object, so the counter has to stay alive and in place while the options are in use.
struct CountingStat {
  size_t calls = 0;
  pictconv::PlanOptions Options(bool skipExisting) {
    pictconv::PlanOptions options;
    options.skipExisting = skipExisting;
    options.stat = [this](const char *path, struct stat *info) {
      ++calls;
      // The count goes up before the real call, so a stat of an absent file counts too. The real
      // stat follows symbolic links, which the link cases below depend on.
      return ::stat(path, info);
    };
    return options;
  }
};

// Each case gets a fresh folder, plans its batch with names relative to that folder, and compares
// action and reason input by input. Only the planner runs here, so files holding a single "p"
// serve as pictures.
TEST(RenderBatchPlan, RefusesClashesAndSkipsNewerOutputsWithTwoStatsAnInput) {
  auto picture = [](const Folder &f, const std::string &name) {
    // The folder part is what stands before the last slash: "x/a.pict" gives "x", "a.pict" gives
    // nothing. Only one level is made, and a folder that exists already makes mkdir fail
    // harmlessly.
    std::string dir = name.substr(0, name.rfind('/') == std::string::npos ? 0 : name.rfind('/'));
    if (!dir.empty()) mkdir((f / dir).c_str(), 0777);
    Write(f / name, "p");
  };
  // Of two inputs with one output the first is converted and the later one refused. In the case by
  // name, a.pict would write a.png, which is an input, and a.png would write itself, so both are
  // refused.
  const PlanCase cases[] = {
      {"distinct inputs", [&](const Folder &f) { picture(f, "a.pict"), picture(f, "b.pict"); }, {"a.pict", "b.pict"},
       "out", false, {"convert", "convert"}},
      {"the same name twice", [&](const Folder &f) { picture(f, "a.pict"); }, {"a.pict", "a.pict"}, "out", false,
       {"convert", "another input already writes out/a.png"}},
      {"two inputs with the same stem", [&](const Folder &f) { picture(f, "x/a.pict"), picture(f, "y/a.pct"); },
       {"x/a.pict", "y/a.pct"}, "out", false, {"convert", "another input already writes out/a.png"}},
      {"an output that is an input by name", [&](const Folder &f) { picture(f, "a.pict"), picture(f, "a.png"); },
       {"a.pict", "a.png"}, "", false, {"the output a.png is an input", "the output a.png is an input"}},
      {"an output that is a hard link to an input",
       [&](const Folder &f) {
         picture(f, "a.pict");
         mkdir((f / "out").c_str(), 0777);
         // The two names differ although the file is one, so comparing paths would not find this
         // clash; writing out/a.png in place would destroy the input a.pict.
         link((f / "a.pict").c_str(), (f / "out/a.png").c_str());
       },
       {"a.pict"}, "out", false, {"the output out/a.png is an input; not overwritten"}},
      {"an output that is a symbolic link to an input",
       [&](const Folder &f) {
         picture(f, "a.pict"), picture(f, "b.pict");
         mkdir((f / "out").c_str(), 0777);
         // The output of a.pict leads to b.pict, so a.pict is refused. b.pict is still converted,
         // since its own output out/b.png is no input.
         symlink((f / "b.pict").c_str(), (f / "out/a.png").c_str());
       },
       {"a.pict", "b.pict"}, "out", false, {"the output out/a.png is an input; not overwritten", "convert"}},
      {"an input that is a symbolic link to an output",
       [&](const Folder &f) {
         picture(f, "out/b.png");
         // Here the link is on the input's side: a.pict reads out/b.png, which b.pict would write.
         // The refusal falls on b.pict, while a.pict goes to out/a.png undisturbed.
         symlink((f / "out/b.png").c_str(), (f / "a.pict").c_str());
         picture(f, "b.pict");
       },
       {"a.pict", "b.pict"}, "out", false, {"convert", "the output out/b.png is an input; not overwritten"}},
      {"newer and older outputs",
       [&](const Folder &f) {
         picture(f, "new.pict"), picture(f, "old.pict"), picture(f, "out/new.png"), picture(f, "out/old.png");
         // new.png is 90 seconds younger than its input and is skipped; old.png is 90 seconds
         // older than its input and is made again. absent.pict has no file at all and is still
         // planned as a conversion, so the plan itself does not refuse a missing input.
         Age(f / "new.pict", -100), Age(f / "out/new.png", -10);
         Age(f / "old.pict", -10), Age(f / "out/old.png", -100);
       },
       {"new.pict", "old.pict", "absent.pict"}, "out", true, {"skip", "convert", "convert"}},
      {"newer outputs without --skip-existing",
       [&](const Folder &f) {
         picture(f, "new.pict"), picture(f, "out/new.png");
         // The output is about 100 seconds newer, which would mean a skip with the option set;
         // without it the times must not matter.
         Age(f / "new.pict", -100);
       },
       {"new.pict"}, "out", false, {"convert"}},
  };
  for (const PlanCase &c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    c.make(f);
    std::vector<std::string> inputs;
    for (const std::string &name : c.inputs) inputs.push_back(f / name);
    // Outputs are named relative to the folder, as the user gives them.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The working directory belongs to the whole process. It is changed just for the planning and
    // put back before the results are checked, so a failed check cannot leave later tests in a
    // folder that is gone.
    ASSERT_EQ(chdir(f.path.c_str()), 0);
    CountingStat counter;
    // The callback names the output from the stem alone, so x/a.pict and y/a.pct both lead to
    // out/a.png. With an empty dir the output is a bare name, such as a.png.
    std::vector<pictconv::PlannedInput> plan = pictconv::PlanBatch(
        c.inputs,
        [&](const std::string &input) {
          return (c.dir.empty() ? std::string() : c.dir + "/") + FileStem(input) + ".png";
        },
        counter.Options(c.skipExisting));
    ASSERT_EQ(chdir(here), 0);
    // The bound is for the whole batch: two inputs may cost four calls, with refusals and links
    // included.
    EXPECT_LE(counter.calls, 2 * inputs.size());
    ASSERT_EQ(plan.size(), c.expected.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      const std::string &want = c.expected[i];
      if (want == "convert") {
        EXPECT_EQ(plan[i].action, pictconv::PlanAction::kConvert) << i << ": " << plan[i].reason;
      } else if (want == "skip") {
        EXPECT_EQ(plan[i].action, pictconv::PlanAction::kSkip) << i;
      } else {
        EXPECT_EQ(plan[i].action, pictconv::PlanAction::kRefuse) << i;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The table may therefore give just the beginning of a reason, without the other input's
        // name that follows it.
        EXPECT_EQ(plan[i].reason.rfind(c.inputs[i] + ": " + want, 0), 0u) << i << ": " << plan[i].reason;
      }
    }
  }
}

// With 3000 inputs the limit is 6000 calls, whereas comparing each input with each output by stat
// would take millions. This keeps the cost in line with the number of inputs.
TEST(RenderBatchPlan, ALargeBatchCostsTwoStatsAnInput) {
  Folder f;
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    inputs.push_back(f / ("p" + std::to_string(i) + ".pict"));
    if (i % 3 == 0) Write(inputs.back(), "p"); // some exist, some do not
  }
  mkdir((f / "out").c_str(), 0777);
  // Every second output exists and every third input does, so all four combinations occur; for p0
  // and p6, for example, both files are there. The stems are distinct, so nothing may be refused.
  for (int i = 0; i < 3000; i += 2) Write(f / ("out/p" + std::to_string(i) + ".png"), "o");
  CountingStat counter;
  std::vector<pictconv::PlannedInput> plan = pictconv::PlanBatch(
      inputs, [&](const std::string &input) { return f / ("out/" + FileStem(input) + ".png"); },
      counter.Options(true));
  EXPECT_LE(counter.calls, 2 * inputs.size());
  size_t refused = 0;
  for (const auto &p : plan) refused += p.action == pictconv::PlanAction::kRefuse;
  EXPECT_EQ(refused, 0u);
}

// The same clashes through the program: refused with their reasons, the
// rest converted, and the exit status 1.
TEST(RenderBatchPlan, TheProgramRefusesWhatThePlanRefuses) {
  Folder f;
  mkdir((f / "x").c_str(), 0777);
  mkdir((f / "y").c_str(), 0777);
  for (const char *name : {"x/a.pict", "y/a.pict", "b.pict"}) Write(f / name, ReadFile(kSample));
  // Two kinds of clash in one batch: different files with the same stem, and one file named twice.
  // The first of each pair is still converted, which the two outputs below show.
  Result r = Pictconv(f, "render x/a.pict y/a.pict b.pict b.pict -d out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pictconv render: y/a.pict: another input already writes out/a.png"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pictconv render: b.pict: another input already writes out/b.png"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(f / "out/a.png"));
  EXPECT_TRUE(Exists(f / "out/b.png"));
  // A relative link target is resolved from the folder holding the link, so ../b.pict seen from
  // out is the input b.pict.
  symlink("../b.pict", (f / "out/c.png").c_str());
  Write(f / "c.pict", ReadFile(kSample));
  Result linked = Pictconv(f, "render c.pict b.pict -d out");
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("pictconv render: c.pict: the output out/c.png is an input"), std::string::npos)
      << linked.err;
  // The input still has its bytes, so nothing was written through the link.
  EXPECT_EQ(ReadFile(f / "b.pict"), ReadFile(kSample));
}

// --- inputs from a list ------------------------------------------------------

TEST(RenderBatchOptions, FilesFromReadsLinesNulSeparatedNamesAndStandardInput) {
  Folder f;
  Write(f / "a.pict", ReadFile(kSample));
  Write(f / "b c.pict", ReadFile(kSample));
  Write(f / "line\nbreak.pict", ReadFile(kSample));
  Write(f / "list.txt", "a.pict\n\nb c.pict\n");
  // The length is needed because a string made from the literal alone would end at the first NUL.
  // It counts 6 + 1 bytes for a.pict and 15 + 1 for the name with the newline, 23 in all.
  Write(f / "list.nul", std::string("a.pict\0line\nbreak.pict\0", 23));
  struct ListCase {
    const char *name;
    std::string arguments;
    Input input;
    std::string stdinFile;
    std::vector<std::string> outputs;
  };
  // The blank line in list.txt must be passed over without an error, and the space in "b c.pict"
  // belongs to the name. The pattern line*.pict matches the file with the newline, a name that a
  // list of lines could not carry.
  const ListCase cases[] = {
      {"lines", "--files-from list.txt", Input::None, "", {"a.png", "b c.png"}},
      {"lines and arguments", "line*.pict --files-from=list.txt", Input::None, "", {"a.png", "b c.png", "line\nbreak.png"}},
      {"NUL-separated", "--files-from list.nul -0", Input::None, "", {"a.png", "line\nbreak.png"}},
      {"standard input", "--files-from -", Input::Piped, f / "list.txt", {"a.png", "b c.png"}},
  };
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs of the case before would otherwise satisfy the checks of this one.
    std::system(("rm -rf " + Quote(f / "out")).c_str());
    Result r = Pictconv(f, "render -d out " + c.arguments, c.input, c.stdinFile);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &out : c.outputs) EXPECT_TRUE(Exists(f / ("out/" + out))) << out;
    // The list must be read for its names and not be taken as a picture itself.
    EXPECT_FALSE(Exists(f / "out/list.png"));
  }
  Result missing = Pictconv(f, "render -d out --files-from absent.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("pictconv render: absent.txt: cannot read the list of inputs: ", 0), 0u) << missing.err;
  // Standard input cannot be both the list and a picture; -0 needs a list.
  EXPECT_EQ(Pictconv(f, "render - --files-from - -d out", Input::Piped, f / "list.txt").status, 2);
  EXPECT_EQ(Pictconv(f, "render a.pict -0 -d out").status, 2);
}

// --- the manifest ------------------------------------------------------------

TEST(RenderBatchOptions, TheManifestHasALineForEachInputAndReRunsAppendToIt) {
  Folder f;
  Write(f / "a.pict", ReadFile(kSample));
  Write(f / "notes.txt", "no picture\n");
  // The second a.pict clashes with the first, so one batch yields a converted, a failed and a
  // refused input. Two jobs run at once, so the order of the manifest lines is not fixed.
  Result r = Pictconv(f, "render a.pict notes.txt a.pict -j 2 -d out --manifest run.jsonl");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = Lines(ReadFile(f / "run.jsonl"));
  ASSERT_EQ(lines.size(), 3u) << ReadFile(f / "run.jsonl");
  std::map<std::string, std::string> byStatus;
  for (const std::string &line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex("\\{\"input\":\"([^\"]*)\",\"output\":\"([^\"]*)\",\"status\":\"(ok|failed|"
                                            "skipped)\",\"error\":(null|\"[^\"]*\"),\"width\":(null|[0-9]+),\"height\":"
                                            "(null|[0-9]+),\"seconds\":[0-9.]+,\"warnings\":\\[.*\\]\\}")))
        << line;
    // Lines are looked up by input, status and size instead of position, as in "a.pict ok
    // 320x240". The value is the error as it stands in the JSON, quotes included, or null.
    byStatus[m[1].str() + " " + m[3].str() + " " + m[5].str() + "x" + m[6].str()] = m[4];
  }
  EXPECT_EQ(byStatus.count("a.pict ok 320x240"), 1u) << lines[0] << "\n" << lines[1] << "\n" << lines[2];
  ASSERT_EQ(byStatus.count("notes.txt failed nullxnull"), 1u);
  EXPECT_EQ(byStatus["notes.txt failed nullxnull"].rfind("\"notes.txt: not a picture", 0), 0u);
  // The refused duplicate may be reported with or without a size. Either key will do, but exactly
  // one must be there.
  ASSERT_EQ(byStatus.count("a.pict failed 320x240") + byStatus.count("a.pict failed nullxnull"), 1u);

  // A second run adds its lines; with --skip-existing the converted input
  // is skipped and counts as done.
  Result again = Pictconv(f, "render a.pict -d out --manifest run.jsonl --skip-existing");
  EXPECT_EQ(again.status, 0) << again.err;
  lines = Lines(ReadFile(f / "run.jsonl"));
  // Three lines from the first run and one from this one; the new line is the last, so the file
  // was appended to and not started afresh.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].rfind("{\"input\":\"a.pict\",\"output\":\"out/a.png\",\"status\":\"skipped\",\"error\":null", 0), 0u)
      << lines[3];

  // A manifest that cannot be opened is refused before anything is done.
  Result unwritable = Pictconv(f, "render a.pict -d out --manifest nowhere/run.jsonl");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.rfind("pictconv render: nowhere/run.jsonl: cannot write the manifest: ", 0), 0u);
}

TEST(RenderBatchOptions, ManifestTextIsJsonWithNamesKeptAsTheyAre) {
  struct QuoteCase {
    std::string text, json;
  };
  const QuoteCase cases[] = {
      {"plain.pict", "\"plain.pict\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\tnew\nline\x7f", "\"tab\\u0009new\\u000aline\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xbc", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xbc\""},
      {"bad \xff \xc3 \xe0\x80\x80 \xed\xa0\x80", "\"bad \\u00ff \\u00c3 \\u00e0\\u0080\\u0080 \\u00ed\\u00a0\\u0080\""},
  };
  for (const QuoteCase &c : cases) EXPECT_EQ(pictconv::JsonText(c.text), c.json) << c.text;
  pictconv::ManifestEntry e;
  e.input = "a.pict";
  e.output = "out/a.png";
  e.status = "failed";
  e.error = "a.pict: \"no\"";
  // With sized set, the width and height appear as numbers.
  e.sized = true;
  e.width = 7;
  e.height = 9;
  e.seconds = 0.25;
  e.warnings = {"one", "two"};
  // The whole line is compared, so the order of the keys, the six decimals of the seconds and the
  // newline at the end are all fixed here.
  EXPECT_EQ(pictconv::Manifest::Line(e),
            "{\"input\":\"a.pict\",\"output\":\"out/a.png\",\"status\":\"failed\",\"error\":\"a.pict: \\\"no\\\"\","
            "\"width\":7,\"height\":9,\"seconds\":0.250000,\"warnings\":[\"one\",\"two\"]}\n");
}

// --- reruns ------------------------------------------------------------------

TEST(RenderBatchOptions, SkipExistingRedoesOnlyWhatIsOlderThanItsInput) {
  Folder f;
  for (const char *name : {"a.pict", "b.pict", "c.pict"}) Write(f / name, ReadFile(kSample));
  ASSERT_EQ(Pictconv(f, "render a.pict b.pict -d out").status, 0);
  // b changed since its output was made; c was never converted.
  Age(f / "out/a.png", -50);
  Age(f / "out/b.png", -50);
  Age(f / "a.pict", -100);
  Age(f / "b.pict", -10);
  // This marker is no PNG, so finding it unchanged after the run proves that the output was not
  // written again. Writing it sets the file's time to now, hence the second Age below.
  Write(f / "out/a.png", "kept as it is");
  Age(f / "out/a.png", -50);
  Result r = Pictconv(f, "render a.pict b.pict c.pict -d out --skip-existing --manifest m.jsonl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(f / "out/a.png"), "kept as it is");
  // Characters 1 to 3 of a PNG file's signature spell "PNG", which is enough to tell that a
  // conversion wrote the file.
  EXPECT_EQ(ReadFile(f / "out/b.png").substr(1, 3), "PNG");
  EXPECT_EQ(ReadFile(f / "out/c.png").substr(1, 3), "PNG");
  std::string manifest = ReadFile(f / "m.jsonl");
  EXPECT_NE(manifest.find("{\"input\":\"a.pict\",\"output\":\"out/a.png\",\"status\":\"skipped\""), std::string::npos);
  EXPECT_NE(manifest.find("{\"input\":\"b.pict\",\"output\":\"out/b.png\",\"status\":\"ok\""), std::string::npos);
  EXPECT_NE(manifest.find("{\"input\":\"c.pict\",\"output\":\"out/c.png\",\"status\":\"ok\""), std::string::npos);
}

// --- time limits -------------------------------------------------------------

TEST(RenderBatchOptions, TimeoutStopsASlowJobAndLeavesTheOthersConverted) {
  Folder f;
  WriteBytes(f / "slow.pict", SlowPicture());
  Write(f / "a.pict", ReadFile(kSample));
  Write(f / "notes.txt", "no picture\n");
  // Time enough for the sample, even on a busy machine; far too little for
  // the slow picture.
  Result r = Pictconv(f, "render slow.pict a.pict notes.txt -j 3 -d out --timeout 4 --manifest m.jsonl");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pictconv render: slow.pict: stopped after 4 seconds (--timeout)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pictconv render: notes.txt: not a picture"), std::string::npos) << r.err;
  // What the child process made is what a conversion in this process makes.
  ASSERT_EQ(Pictconv(f, "render a.pict -o here.png").status, 0);
  EXPECT_EQ(ReadFile(f / "out/a.png"), ReadFile(f / "here.png"));
  // Nothing of the stopped job is left, not even a temporary file.
  std::system(("ls -A " + Quote(f / "out") + " > " + Quote(f / "entries")).c_str());
  // The listing includes hidden files, and it is written outside the out folder so that it does
  // not list itself.
  EXPECT_EQ(ReadFile(f / "entries"), "a.png\n");
  std::string manifest = ReadFile(f / "m.jsonl");
  EXPECT_EQ(Lines(manifest).size(), 3u) << manifest;
  EXPECT_NE(manifest.find("{\"input\":\"slow.pict\",\"output\":\"out/slow.png\",\"status\":\"failed\",\"error\":"
                          "\"slow.pict: stopped after 4 seconds"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("{\"input\":\"a.pict\",\"output\":\"out/a.png\",\"status\":\"ok\",\"error\":null,"
                          "\"width\":320,\"height\":240"),
            std::string::npos)
      << manifest;
  // A limit of zero or one that is no number is a usage error with status 2, unlike the status 1
  // of a job that ran and failed.
  EXPECT_EQ(Pictconv(f, "render a.pict --timeout 0 -d out").status, 2);
  EXPECT_EQ(Pictconv(f, "render a.pict --timeout soon -d out").status, 2);
}

// --- memory ------------------------------------------------------------------

TEST(RenderBatchMemory, AJobWaitsForWhatIsLeftAndOneThatCanNeverFitIsRefused) {
  pictconv::MemoryBudget budget(100);
  std::string reason;
  // This leaves 40 of 100, so the second request for 60 cannot be met until the first is released.
  ASSERT_TRUE(budget.Reserve(60, &reason));
  std::atomic<bool> second{false};
  // The thread has its own reason string, since the main thread uses the other, and the flag is
  // atomic because both threads touch it.
  std::thread waiting([&] {
    std::string why;
    EXPECT_TRUE(budget.Reserve(60, &why));
    second = true;
  });
  // Gives the thread 50 milliseconds to reach its reservation; one that did not wait would have
  // set the flag by then.
  usleep(50000);
  EXPECT_FALSE(second) << "the second reservation did not wait for the first";
  // A waiting request takes nothing in advance: 40 are left, just as before it.
  EXPECT_EQ(budget.left(), 40u);
  budget.Release(60);
  waiting.join();
  EXPECT_TRUE(second);
  // The release brought the budget back to 100 and the waiting thread took its 60, which it never
  // gives back, so 40 remain for the rest of the test.
  EXPECT_EQ(budget.left(), 40u);
  // No release could ever make room for 101 of 100, so the call must fail at once with a reason;
  // waiting would never end.
  EXPECT_FALSE(budget.Reserve(101, &reason));
  EXPECT_NE(reason.find("more than the whole memory budget"), std::string::npos) << reason;
  EXPECT_EQ(budget.left(), 40u);
  {
    // A reservation taken is given back when its holder goes.
    ASSERT_TRUE(budget.Reserve(40, &reason));
    // The holder takes over the 40 reserved just before and does not reserve them again: 0 are
    // left inside the block, and 40 again once its destructor has run.
    pictconv::Reservation held(&budget, 40);
    EXPECT_EQ(budget.left(), 0u);
  }
  EXPECT_EQ(budget.left(), 40u);
  // A page needs four bytes a pixel, here 100 x 50 x 4 = 20000, on top of a fixed working set. An
  // SVG has no page, so only the working set counts.
  EXPECT_EQ(pictconv::JobNeed(100, 50), 100u * 50 * 4 + pictconv::kJobWorkingSet);
  EXPECT_EQ(pictconv::JobNeed(100, 50, PICTRENDER_FORMAT_SVG), pictconv::kJobWorkingSet) << "no page of pixels";
}

TEST(RenderBatchMemory, TheBudgetIsSharedByTheJobsOfABatch) {
  Folder f;
  Write(f / "a.pict", ReadFile(kSample));
  Write(f / "b.pict", ReadFile(kSample));
  // At scale 16 a page of the sample is 5120 x 3840 pixels (75 MiB): two
  // pages and their working sets do not fit at once in 600 MiB, so the
  // second waits for the first, and both are converted.
  for (const char *how : {"", "--timeout 60"}) {
    SCOPED_TRACE(how);
    // The second pass sets a time limit, under which the conversions run in child processes, so
    // the budget has to hold across processes as well as within one. The limit of 60 seconds is
    // meant to be ample.
    Result both = Pictconv(f, std::string("render a.pict b.pict -j 2 --scale 16 --memory 600M -d out ") + how);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(Exists(f / "out/a.png"));
    EXPECT_TRUE(Exists(f / "out/b.png"));
    // At scale 64 one page alone (1.2 GiB) is more than the budget.
    Result never = Pictconv(f, std::string("render a.pict --scale 64 --memory 600M -o big.png ") + how);
    // A job too large for the budget fails with status 1 and names its need, while the malformed
    // counts further down are usage errors with status 2.
    EXPECT_EQ(never.status, 1);
    EXPECT_EQ(never.err.rfind("pictconv render: a.pict: needs about ", 0), 0u) << never.err;
    EXPECT_NE(never.err.find(" GiB, more than the whole memory budget of 600 MiB (--memory)"), std::string::npos)
        << never.err;
    EXPECT_FALSE(Exists(f / "big.png"));
  }
  for (const char *bad : {"--memory 0", "--memory lots", "--memory 5X", "--max-input 0", "--max-input=1Q"})
    EXPECT_EQ(Pictconv(f, std::string("render a.pict -d out ") + bad).status, 2) << bad;
}

TEST(RenderBatchMemory, ByteCountsTakeBinaryUnits) {
  struct CountCase {
    const char *text;
    bool ok;
    uint64_t bytes;
  };
  // Units are powers of 1024 in either case, and "GB" and "TiB" mean the same as "G" and "T". A
  // count needs digits, must not be zero and allows nothing after the unit. 99999999999T is about
  // 1.1e23 bytes, beyond the 1.8e19 that 64 bits hold, and must be refused rather than wrap round.
  const CountCase cases[] = {{"1", true, 1},          {"512K", true, 512 << 10},  {"3m", true, 3 << 20},
                             {"2G", true, 2ull << 30}, {"1TiB", true, 1ull << 40}, {"4GB", true, 4ull << 30},
                             {"0", false, 0},          {"", false, 0},             {"G", false, 0},
                             {"5 ", false, 0},         {"1Gx", false, 0},          {"-1", false, 0},
                             {"99999999999T", false, 0}};
  for (const CountCase &c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(ParseByteCount(c.text, &bytes), c.ok) << c.text;
    // The value is compared only for accepted texts; what a refused one leaves in bytes is not
    // laid down here.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

} // namespace

#endif
