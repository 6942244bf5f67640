// pictconv render: paint pictures to PNG, SVG or PDF.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch_io.h"
#include "batch_plan.h"
#include "job_process.h"
#include "memory_budget.h"
#include "output_file.h"
#include "pictconv.h"
#include "render_job.h"
#include "render_sample.h"
#include "tool_common.h"

namespace {

// Turns a command line into a batch of pictures and converts it on one or more threads, or writes
// a sample picture instead. RenderCommand checks the options, expands container inputs into one
// entry per PICT resource, and settles each entry's output or refusal before the first conversion
// starts. The entry list and the plan run side by side, so one index names the same picture in
// both. Workers claim indexes from an atomic counter, run the job here or, with a timeout, in a
// child process, and report to the manifest, the counters and stderr. The exit status is read once
// the threads are joined.
const char kRenderHelp[] =
    "usage: pictconv render INPUT... [-o OUT | -d DIR [--relative]] [--format png|svg|pdf]\n"
    "                      [--scale S | --dpi N | --width W --height H] [-j N]\n"
    "                      [--background white|transparent|#RRGGBB] [--no-antialias]\n"
    "                      [--reference] [--max-pixels N] [--checkpoints N] [--force]\n"
    "                      [--files-from FILE [-0]] [--manifest FILE] [--skip-existing]\n"
    "                      [--timeout S] [--memory BYTES] [--max-input BYTES]\n"
    "       pictconv render --make-sample FILE\n"
    "\n"
    "Reads each INPUT picture through the filter, as a host does, and paints\n"
    "what the filter sends: the picture frame is the page, 72 units to the inch.\n"
    "Embedded bitmaps are decoded through a second filter instance.\n"
    "An INPUT may also be a container of PICT resources: a resource fork (a\n"
    ".rsrc file, FILE/..namedfork/rsrc), a MacBinary (I, II or III), AppleSingle\n"
    "or AppleDouble (._FILE) file, known by its content; each PICT resource is\n"
    "one picture, written to <stem>.PICT-<id>.<ext> (a MacBinary file whose\n"
    "data fork is a picture is that picture). A resource map that is malformed\n"
    "is refused with the reason; the resources it still places are converted.\n"
    "\n"
    "  -o OUT, --output OUT\n"
    "                write the one INPUT to OUT (only with a single INPUT);\n"
    "                OUT '-' is standard output\n"
    "  -d DIR, --dir DIR\n"
    "                write each INPUT to DIR/<stem>.<ext>, making DIR (and any\n"
    "                missing folder above it) when it does not exist;\n"
    "                without -o or -d, each INPUT goes to <stem>.<ext> in the\n"
    "                current directory\n"
    "  --relative    with -d: write each INPUT below DIR at its own relative\n"
    "                path, a/b/x.pict to DIR/a/b/x.png (a leading / is dropped;\n"
    "                a path through '..' is refused)\n"
    "  --format F    png, svg or pdf; without it the format follows OUT's\n"
    "                extension (.png, .svg or .pdf, in any case); an OUT with\n"
    "                any other extension, or none, is refused as a usage error\n"
    "                unless --format is given, and is then written under the\n"
    "                name given; with -d, -o - or no output option the format\n"
    "                is png unless --format says otherwise\n"
    "  --scale S     multiply the page size by S (a number above 0, at most 64;\n"
    "                default 1: one pixel per picture unit)\n"
    "  --dpi N       render N pixels to the inch (a picture says how many of its\n"
    "                units make an inch; most have 72, scans often 300)\n"
    "  --width W, --height H\n"
    "                fit the page into W x H pixels, keeping the picture's\n"
    "                proportions; with one of them, the other follows\n"
    "  --background B\n"
    "                the page where nothing is drawn: white (the default, with\n"
    "                the picture's own background), transparent, or a colour\n"
    "                #RRGGBB\n"
    "  --no-antialias\n"
    "                paint QuickDraw's hard edges, not smoothed ones (faster)\n"
    "  -j N          convert N inputs at a time (default 1)\n"
    "  --files-from FILE\n"
    "                read more INPUT names from FILE, one a line ('-': from\n"
    "                standard input); empty lines are passed over, and a CR\n"
    "                ending a line (CRLF) is no part of its name\n"
    "  -0            the names of --files-from end with a NUL byte, not a line\n"
    "                end (as find -print0 writes them)\n"
    "  --manifest FILE\n"
    "                append one JSON object a line to FILE for each INPUT as\n"
    "                its conversion ends: input, output, status (ok, partial,\n"
    "                failed or skipped), error (null when none), width and\n"
    "                height of the page in pixels, seconds, warnings (and\n"
    "                resource_id and resource_name for a container's picture);\n"
    "                each line is written whole, and a second run adds its\n"
    "                lines after the first's\n"
    "  --skip-existing\n"
    "                keep an output that is newer than its INPUT (a rerun after\n"
    "                a crash converts only what is left); such an INPUT counts\n"
    "                as skipped\n"
    "  --timeout S   stop a conversion that takes more than S seconds and count\n"
    "                its INPUT as failed; each conversion then runs in a process\n"
    "                of its own, which is ended when its time is up\n"
    "  --memory BYTES\n"
    "                the memory the conversions running at once may hold in all\n"
    "                (K, M, G or T for KiB..TiB; default: the machine's memory);\n"
    "                each reserves its page (4 bytes a pixel, none for SVG)\n"
    "                and 256 MiB to work in, waits while too little is left, and\n"
    "                fails when it needs\n"
    "                more than the whole budget\n"
    "  --max-input BYTES\n"
    "                read at most BYTES from standard input (default 2G); it is\n"
    "                kept in the temporary folder ($TMPDIR, else /tmp) and never\n"
    "                fills it: what the folder cannot take is refused\n"
    "  --reference   read with none of the filter's drawing extensions (by\n"
    "                default all are on: QuickTime images, pen patterns,\n"
    "                regions and the rest of the extended-drawing option)\n"
    "  --max-pixels N\n"
    "                paint no embedded bitmap of more than N pixels (width x\n"
    "                height; default 268435456); a larger one is refused when\n"
    "                its header is read, before any of its rows\n"
    "  --resource-index N\n"
    "                convert only the Nth resource (from 0, in the map's order)\n"
    "                of the one container INPUT (what --timeout's job processes\n"
    "                are given)\n"
    "  --checkpoints N\n"
    "                read as a paging host does: pause at every break, take a\n"
    "                checkpoint after every read, and every N reads go back to\n"
    "                the checkpoint before the last one and read on (PNG only;\n"
    "                the page comes out the same)\n"
    "  --force       replace a read-only output file too\n"
    "  --make-sample FILE\n"
    "                write the bundled sample picture (shapes, lines, polygons,\n"
    "                text, colours and a bitmap) to FILE ('-': standard output)\n"
    "                and render nothing\n"
    "\n"
    "An INPUT '-' reads standard input (its stem is 'stdin'); after '--' every\n"
    "argument is an INPUT, even one that begins with '-'.\n"
    "Outputs are written to a temporary file beside them (one with no name, where\n"
    "the file system allows it), synced to the disk and put into place, so a\n"
    "failed, interrupted or killed conversion leaves nothing behind; an output that\n"
    "is one of the inputs is refused, a read-only one is kept unless --force is\n"
    "given, and a replaced file keeps its permissions but never a setuid or\n"
    "setgid bit. A symbolic link is followed and its target replaced; a device or\n"
    "FIFO (such as /dev/stdout) is written into where it is. Errors name the\n"
    "file; the other inputs are still converted, and the exit status is 1 if\n"
    "any failed; an interrupted run (SIGINT, SIGTERM, SIGHUP) removes its\n"
    "temporary files and ends with that signal. With several inputs and\n"
    "a terminal on stderr, a progress line is shown; a batch ends with a summary\n"
    "line on stderr (\"pictconv render: 200 inputs: 172 converted, 28 failed,\n"
    "0 skipped, 3 partial in 0.8 s\", a container's PICT resources counting one\n"
    "input each) when stderr is a terminal or there was more than one input.\n"
    "A FIFO (such as <(...)) is read as standard input is, within --max-input.\n"
    "Standard output that is a pipe whose reader has gone ends the conversion\n"
    "quietly, with status 1.\n"
    "A picture whose data ends early is written as far as its data goes and\n"
    "reported as 'INPUT: partial: reason'.\n"
    "Exit status: 0 when every INPUT was converted (or skipped), 1 when some INPUT\n"
    "could not be read, converted whole or written (the others still are), 2 for a\n"
    "usage error.\n";

// Takes an option's value from either spelling, "--dpi 300" or "--dpi=300". In the first the value
// is the next argument, and *i moves onto it so that the caller's loop does not read it again as
// an INPUT. The next argument is taken whatever it looks like, which is what lets "-o -" name
// standard output. False means the option was the last argument, or that argv[*i] is not this
// option at all.
bool ValueOf(int argc, char **argv, int *i, const char *name, std::string *value) {
  size_t n = std::strlen(name);
  if (!std::strcmp(argv[*i], name)) {
    if (*i + 1 >= argc) return false;
    *value = argv[++*i];
    return true;
  }
  // For "--dpi=300", n is 5 and argv[*i][5] is the '=', so the value starts at offset 6. *i stays
  // where it is, since only one argument was used.
  if (!std::strncmp(argv[*i], name, n) && argv[*i][n] == '=') {
    *value = argv[*i] + n + 1;
    return true;
  }
  return false;
}

// Tells whether an argument is this option, without taking its value. The character after the name
// must be the end or '=', so "--dpi" does not claim "--dpis". Reading arg[n] stays within the
// string, because the first n characters have just matched and at worst arg[n] is the terminator.
bool Named(const char *arg, const char *name) {
  size_t n = std::strlen(name);
  return !std::strcmp(arg, name) || (!std::strncmp(arg, name, n) && arg[n] == '=');
}

// A number above 0 and at most `most`, all of `text`.
bool NumberAboveZero(const std::string &text, double most, double *value) {
  char *end = nullptr;
  double n = std::strtod(text.c_str(), &end);
  // Text without a number leaves end at the start, and "2x" leaves it on the 'x', so both are
  // refused. The test is written !(n > 0) because a NaN fails every comparison and would pass n <=
  // 0; an infinity is caught by the upper limit. On false *value is untouched, so the caller's
  // default stands.
  if (end == text.c_str() || *end != '\0' || !(n > 0) || n > most) return false;
  *value = n;
  return true;
}

// A whole number from `low` to `high`, all of `text`.
bool WholeNumber(const std::string &text, long low, long high, long *value) {
  char *end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // A number too large for a long comes back from strtol as LONG_MAX or LONG_MIN, which lies
  // outside the ranges the callers pass, so overflow needs no look at errno.
  if (end == text.c_str() || *end != '\0' || n < low || n > high) return false;
  *value = n;
  return true;
}

// The colour of --background: white, transparent or #RRGGBB.
bool ParseBackground(const std::string &text, int *background, uint32_t *color) {
  if (text == "white") {
    *background = PICTRENDER_BACKGROUND_WHITE;
    return true;
  }
  if (text == "transparent") {
    *background = PICTRENDER_BACKGROUND_TRANSPARENT;
    return true;
  }
  // The length is tested first, so text[0] exists when it is read. Checking each digit matters
  // because strtoul would also take a sign or leading spaces, or stop early without complaint. The
  // lambda takes an unsigned char since isxdigit is undefined for negative values.
  if (text.size() != 7 || text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), [](unsigned char c) {
        return std::isxdigit(c) != 0;
      }))
    return false;
  *background = PICTRENDER_BACKGROUND_COLOR;
  *color = static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
  // For "#FF8000" the digits after the '#' give 0xFF8000. Only this form sets *color; white and
  // transparent leave it as the caller had it.
  return true;
}

// Where --relative puts an input below DIR: its path without a leading
// '/' or './', and without its extension. False for a path through '..'.
bool RelativeStem(const std::string &input, std::string *stem) {
  if (IsStandardStream(input)) {
    *stem = "stdin";
    return true;
  }
  std::string path = input;
  size_t from = 0;
  std::string folders;
  // Walks the path one folder at a time and leaves `from` at the start of the last part.
  // "/a//./b/x.pict" yields the parts "", "a", "", "." and "b", of which "a" and "b" are kept, so
  // folders becomes "a/b/" and the rest is "x.pict". Dropping the empty first part is what makes
  // an absolute path relative.
  while (from < path.size()) {
    size_t slash = path.find('/', from);
    std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (slash == std::string::npos) break;
    // Refused rather than resolved: a '..' kept in the result could place the output outside DIR.
    // Only a whole part counts, so a folder named "..a" passes.
    if (part == "..") return false;
    if (!part.empty() && part != ".") folders += part + "/";
    from = slash + 1;
  }
  std::string last = path.substr(from);
  // The last part has no slash after it, so the loop has not tested it for '..'. It is empty when
  // the path ends in '/' or is empty itself, and then there is no file name to build on.
  if (last == ".." || last.empty()) return false;
  *stem = folders + FileStem(last);
  return true;
}

// An AppleDouble file "._NAME" holds NAME's resources: its pictures are
// named after NAME.
std::string ContainerStem(const std::string &stem, pictrender_container_kind kind) {
  // The prefix is looked for after the last slash because the stem may carry folders from
  // --relative: "a/._photo" has its base at 2 and becomes "a/photo". A name that is only "._"
  // stays as it is, since removing the prefix would leave no name.
  size_t slash = stem.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (kind == PICTRENDER_CONTAINER_APPLEDOUBLE && stem.compare(base, 2, "._") == 0 && stem.size() > base + 2)
    return stem.substr(0, base) + stem.substr(base + 2);
  return stem;
}

// One picture of the batch: an INPUT, or one PICT resource of a container.
struct BatchItem {
  // The INPUT as the user gave it. The entries made from one container share this text, so it does
  // not identify an entry; the index in the list does.
  std::string input;
  // Stays -1 for a plain picture and for a refused entry. It counts all resources of the map, not
  // just the PICT ones, so it can be handed back through --resource-index.
  long resource = -1; // at least 0: the index of the resource in the container's map
  // The resource's own number, which goes into the output name and the manifest. It carries
  // meaning only when `resource` is at least 0.
  int32_t id = 0;
  std::string name;
  pictrender_container_kind kind = PICTRENDER_CONTAINER_NONE;
  // When this is not empty the entry stands for a problem with the whole container, not for a
  // picture, and is never converted. It can stand beside entries for the same container's readable
  // resources.
  std::string refusal; // not converted, for this reason (a malformed map)
};

// Each input, or the PICT resources of each container, in order. With
// `onlyIndex` at least 0, only that resource of the containers.
std::vector<BatchItem> ExpandContainers(const std::vector<std::string> &inputs, long onlyIndex) {
  std::vector<BatchItem> items;
  items.reserve(inputs.size());
  // Each input adds at least one entry: a picture, a refusal, or its PICT resources. An unreadable
  // or empty container is therefore still reported and counted instead of vanishing from the
  // batch.
  for (const std::string &input : inputs) {
    std::string error;
    pictrender_container *c = pictconv::OpenContainer(input, &error);
    pictrender_container_kind kind = pictrender_container_kind_of(c);
    // The reason in `error` is not used here. An input that cannot be opened goes on as a plain
    // picture, so its failure is reported once, by the job that tries to convert it.
    if (!c || kind == PICTRENDER_CONTAINER_NONE) {
      // A picture, or what the job itself will say it cannot read.
      pictrender_container_close(c);
      BatchItem item;
      item.input = input;
      items.push_back(item);
      continue;
    }
    std::string fault = pictrender_container_error(c);
    // A malformed map does not end the work on the container. The refusal is added first and the
    // loop below still adds the PICT resources that can be found, so one input can give both a
    // failure and converted pictures.
    if (!fault.empty()) {
      BatchItem item;
      item.input = input;
      item.kind = kind;
      item.refusal = fault;
      items.push_back(item);
    }
    size_t pictures = 0;
    for (size_t i = 0; i < pictrender_container_count(c); ++i) {
      pictrender_resource r{};
      if (pictrender_container_resource(c, i, &r) != PICTRENDER_OK || r.type != PICTRENDER_RESOURCE_PICT) continue;
      // Compares with the position in the map, not with a count of the PICT resources found so
      // far. If a map holds a PICT at 0, something else at 1 and a PICT at 2, index 2 picks the
      // second picture and index 1 picks nothing.
      if (onlyIndex >= 0 && static_cast<size_t>(onlyIndex) != i) continue;
      BatchItem item;
      item.input = input;
      item.resource = static_cast<long>(i);
      item.id = r.id;
      item.name = r.name;
      item.kind = kind;
      items.push_back(item);
      pictures++;
    }
    // A container that yields nothing needs an entry of its own to be reported. When the map is
    // faulty, the refusal added above already does that, and a second one would count the same
    // input twice.
    if (pictures == 0 && fault.empty()) {
      BatchItem item;
      item.input = input;
      item.kind = kind;
      item.refusal = input + ": " + (onlyIndex >= 0 ? "no PICT resource at index " + std::to_string(onlyIndex)
                                                    : std::string("a ") + pictrender_container_kind_text(kind) +
                                                          " file without PICT resources");
      items.push_back(item);
    }
    pictrender_container_close(c);
  }
  return items;
}

// Writes the built-in sample through the same output path as a conversion. When `out` is null the
// message in `error` comes from OpenOutput, otherwise from Commit, so one Complain serves both.
int MakeSample(const std::string &path) {
  std::vector<uint8_t> bytes = pfrender::BuildSamplePicture();
  std::string error;
  std::unique_ptr<pfout::OutputFile> out = OpenOutput(path, pfout::OutputOptions{}, &error);
  if (out) out->Write(bytes.data(), bytes.size()); // a failure is told by Commit
  if (!out || !out->Commit(&error)) {
    Complain("render", error);
    return kExitFailed;
  }
  return kExitConverted;
}

} // namespace

int RenderCommand(int argc, char **argv) {
  if (!pictconv::EndWithTheBatch()) return kExitFailed;
  std::vector<std::string> inputs;
  bool reference = false;
  bool force = false;
  bool nulSeparated = false;
  bool skipExisting = false;
  bool namesOnly = false; // after "--" every argument is an INPUT
  bool relative = false;
  bool noAntialias = false;
  // Taken before the file list is read and the containers are opened, so the time in the summary
  // includes that work. The steady clock does not jump when the system time is changed.
  auto started = std::chrono::steady_clock::now();
  std::string out, dir, formatName, scaleText, dpiText, jobsText, samplePath, maxPixelsText, checkpointsText;
  std::string filesFrom, manifestPath, timeoutText, memoryText, maxInputText;
  std::string widthText, heightText, backgroundText, resourceText;
  // The options that take a value, by their names (and long aliases).
  struct ValueOption {
    const char *name;
    const char *alias;
    // Points at one of the string variables above. An option counts as given when its string is
    // not empty, and a repeated option overwrites the earlier value.
    std::string *value;
  };
  const ValueOption valued[] = {
      {"-o", "--output", &out},           {"-d", "--dir", &dir},
      {"--format", nullptr, &formatName}, {"--dpi", nullptr, &dpiText},
      {"--scale", nullptr, &scaleText},   {"--max-pixels", nullptr, &maxPixelsText},
      {"--checkpoints", nullptr, &checkpointsText}, {"--make-sample", nullptr, &samplePath},
      {"--files-from", nullptr, &filesFrom},        {"--manifest", nullptr, &manifestPath},
      {"--timeout", nullptr, &timeoutText},         {"--memory", nullptr, &memoryText},
      {"--max-input", nullptr, &maxInputText},      {"--width", nullptr, &widthText},
      {"--height", nullptr, &heightText},           {"--background", nullptr, &backgroundText},
      {"--resource-index", nullptr, &resourceText},
  };
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const ValueOption *option = nullptr;
    // Looks the argument up before the chain below decides what it is. The names differ from one
    // another and Named wants a full match, so at most one entry fits.
    for (const ValueOption &o : valued)
      if (Named(a, o.name) || (o.alias && Named(a, o.alias))) option = &o;
    // Comes before all the option tests, so after "--" an argument such as "--scale" or a second
    // "--" is taken as a file name, even though the lookup above may have found an option for it.
    if (namesOnly) {
      inputs.push_back(a);
    } else if (!std::strcmp(a, "--")) {
      namesOnly = true;
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kRenderHelp, stdout);
      return 0;
    } else if (option) {
      // ValueOf compares the text itself, so it must be given the spelling that was used. The
      // error message names the main spelling in either case.
      const char *spelled = Named(a, option->name) ? option->name : option->alias;
      if (!ValueOf(argc, argv, &i, spelled, option->value))
        return UsageError("render", std::string(option->name) + " needs a value", kRenderHelp);
    } else if (!std::strcmp(a, "--force")) {
      force = true;
    } else if (!std::strcmp(a, "-0")) {
      nulSeparated = true;
    } else if (!std::strcmp(a, "--skip-existing")) {
      skipExisting = true;
    } else if (!std::strcmp(a, "--reference")) {
      reference = true;
    } else if (!std::strcmp(a, "--relative")) {
      relative = true;
    } else if (!std::strcmp(a, "--no-antialias")) {
      noAntialias = true;
    } else if (!std::strncmp(a, "-j", 2)) {
      if (a[2]) jobsText = a + 2;
      else if (i + 1 < argc) jobsText = argv[++i];
      else return UsageError("render", "-j needs a value", kRenderHelp);
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError("render", std::string("unknown option ") + a, kRenderHelp);
    } else {
      inputs.push_back(a);
    }
  }
  // Decided before the remaining options are checked, since none of them matters when no picture
  // is rendered.
  if (!samplePath.empty()) {
    if (!inputs.empty() || !filesFrom.empty()) return UsageError("render", "--make-sample takes no INPUT", kRenderHelp);
    return MakeSample(samplePath);
  }
  if (nulSeparated && filesFrom.empty()) return UsageError("render", "-0 goes with --files-from", kRenderHelp);
  // Standard input can be read through only once, so it cannot supply both the names and a
  // picture. This tests the names on the command line before the list is read; the names in the
  // list are tested after reading.
  if (IsStandardStream(filesFrom) && std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
    return UsageError("render", "standard input cannot be both --files-from and an INPUT", kRenderHelp);
  uint64_t maxInput = kDefaultMaxInput;
  if (!maxInputText.empty() && !ParseByteCount(maxInputText, &maxInput))
    return UsageError("render", "--max-input needs a byte count (such as 500M)", kRenderHelp);
  LimitStandardInput(maxInput);
  uint64_t memory = pictconv::PhysicalMemory();
  if (!memoryText.empty() && !ParseByteCount(memoryText, &memory))
    return UsageError("render", "--memory needs a byte count (such as 4G)", kRenderHelp);
  // 0 stands for no time limit. NumberAboveZero refuses 0 from the user, so the value cannot be
  // confused with a given one. It also decides later whether jobs run here or in child processes.
  double timeout = 0;
  if (!timeoutText.empty() && !NumberAboveZero(timeoutText, 1e6, &timeout))
    return UsageError("render", "--timeout needs a number of seconds above 0", kRenderHelp);
  if (!filesFrom.empty()) {
    std::string error;
    // Remembers how many names came from the command line. These were checked above, so the search
    // for "-" after reading starts at this position and covers what the list added.
    size_t given = inputs.size();
    if (!pictconv::ReadFileList(filesFrom, nulSeparated, &inputs, &error)) {
      Complain("render", error);
      return kExitFailed;
    }
    if (IsStandardStream(filesFrom) && std::find(inputs.begin() + static_cast<long>(given), inputs.end(), "-") !=
                                           inputs.end())
      return UsageError("render", "standard input cannot be both --files-from and an INPUT", kRenderHelp);
    if (inputs.empty()) return kExitConverted; // an empty list: nothing to do
  }
  if (inputs.empty()) return UsageError("render", "no INPUT given", kRenderHelp);
  if (!out.empty() && !dir.empty()) return UsageError("render", "-o and -d exclude each other", kRenderHelp);
  if (!out.empty() && inputs.size() > 1)
    return UsageError("render", "-o takes a single INPUT; use -d DIR for several", kRenderHelp);

  pictrender_format format = PICTRENDER_FORMAT_PNG;
  // An explicit --format wins and OUT's extension is then not looked at. Otherwise OUT decides, so
  // "-o page.svg" gives SVG, and with -d, "-o -" or no output option the PNG set above stays.
  if (!formatName.empty()) {
    if (!pictconv::ParseFormat(formatName, &format))
      return UsageError("render", "unknown format '" + formatName + "' (use png, svg or pdf)", kRenderHelp);
  } else if (!out.empty() && !IsStandardStream(out) && !pictconv::FormatForPath(out, &format)) {
    return UsageError("render", "cannot tell the format from '" + out + "'; add --format", kRenderHelp);
  }
  double scale = 1;
  if (!scaleText.empty() && !NumberAboveZero(scaleText, 64, &scale))
    return UsageError("render", "--scale needs a number above 0 and at most 64", kRenderHelp);
  double dpi = 0;
  if (!dpiText.empty()) {
    if (!NumberAboveZero(dpiText, 9600, &dpi))
      return UsageError("render", "--dpi needs a number above 0 and at most 9600", kRenderHelp);
    if (!scaleText.empty()) return UsageError("render", "--dpi and --scale exclude each other", kRenderHelp);
  }
  // 0 means the side was not given. The accepted range starts at 1, so later tests can use the
  // number itself as the flag.
  long width = 0, height = 0;
  if (!widthText.empty() && !WholeNumber(widthText, 1, 1000000, &width))
    return UsageError("render", "--width needs a whole number of pixels from 1 to 1000000", kRenderHelp);
  if (!heightText.empty() && !WholeNumber(heightText, 1, 1000000, &height))
    return UsageError("render", "--height needs a whole number of pixels from 1 to 1000000", kRenderHelp);
  if ((width || height) && (!scaleText.empty() || !dpiText.empty()))
    return UsageError("render", "--width and --height exclude --scale and --dpi", kRenderHelp);
  int background = PICTRENDER_BACKGROUND_WHITE;
  uint32_t backgroundColor = 0xFFFFFF;
  if (!backgroundText.empty() && !ParseBackground(backgroundText, &background, &backgroundColor))
    return UsageError("render", "--background needs white, transparent or a colour #RRGGBB", kRenderHelp);
  if (relative && dir.empty()) return UsageError("render", "--relative goes with -d DIR", kRenderHelp);
  long onlyResource = -1;
  if (!resourceText.empty() && !WholeNumber(resourceText, 0, 1 << 24, &onlyResource))
    return UsageError("render", "--resource-index needs a whole number from 0", kRenderHelp);
  if (onlyResource >= 0 && inputs.size() != 1)
    return UsageError("render", "--resource-index takes a single INPUT", kRenderHelp);
  long jobs = 1;
  if (!jobsText.empty() && !WholeNumber(jobsText, 1, 256, &jobs))
    return UsageError("render", "-j needs a whole number from 1 to 256", kRenderHelp);
  uint32_t checkpoints = 0;
  if (!checkpointsText.empty()) {
    long n = 0;
    if (!WholeNumber(checkpointsText, 1, 1000000, &n))
      return UsageError("render", "--checkpoints needs a whole number from 1 to 1000000", kRenderHelp);
    // Relies on the format being settled already, from --format or from OUT's extension, so this
    // check has to stay below that step.
    if (format != PICTRENDER_FORMAT_PNG)
      return UsageError("render", "--checkpoints works with PNG output only", kRenderHelp);
    checkpoints = static_cast<uint32_t>(n);
  }
  uint64_t maxPixels = PICTRENDER_DEFAULT_MAX_PIXELS;
  if (!maxPixelsText.empty() && !ParseMaxPixels(maxPixelsText, &maxPixels))
    return UsageError("render", "--max-pixels needs a whole number from 1 to 2^40", kRenderHelp);
  std::string error;
  // Folders are made only now, after the options have been checked, so a usage error found above
  // does not leave an empty DIR behind.
  if (!dir.empty() && !MakeFolders(dir, &error)) {
    Complain("render", error);
    return kExitFailed;
  }
  pictconv::Manifest manifest;
  if (!manifestPath.empty() && !manifest.Open(manifestPath, &error)) {
    Complain("render", error);
    return kExitFailed;
  }

  // Each picture's output (a container's PICT resources are a picture
  // each); outputs that are inputs, or that two inputs would share, are
  // refused, and with --skip-existing a newer output is kept.
  std::vector<BatchItem> items = ExpandContainers(inputs, onlyResource);
  // Refused entries name no picture, so they are left out of the count. This repeats the limit on
  // -o after expansion: the earlier test saw a single INPUT, but a container with 12 PICT
  // resources is 12 pictures and cannot go to one file.
  size_t pictures = static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const BatchItem &item) { return item.refusal.empty(); }));
  if (!out.empty() && pictures > 1)
    return UsageError("render", "-o takes a single picture, and " + inputs[0] + " holds " +
                                    std::to_string(pictures) + "; use -d DIR",
                      kRenderHelp);
  pictconv::PlanOptions planning;
  planning.skipExisting = skipExisting;
  std::string extension = std::string(".") + pictconv::FormatExtension(format);
  std::string prefix = dir.empty() ? std::string() : dir + "/";
  // Has one element per entry, so a container's path is repeated for each of its pictures. That
  // keeps the positions here equal to those in `items`.
  std::vector<std::string> itemInputs;
  itemInputs.reserve(items.size());
  for (const BatchItem &item : items) itemInputs.push_back(item.input);
  std::vector<std::string> unplaced(items.size()); // --relative refused these
  // The output is asked for by index because the entries of one container have the same input text
  // and only the index tells them apart. The callback also fills `unplaced` as it goes, so the
  // loop that reads it must come after this call.
  std::vector<pictconv::PlannedInput> plan = pictconv::PlanBatchByIndex(
      itemInputs,
      [&](size_t i) {
        if (!out.empty()) return out;
        const BatchItem &item = items[i];
        if (!item.refusal.empty()) return std::string(); // refused below, claiming no output
        std::string stem = FileStem(item.input);
        if (relative && !RelativeStem(item.input, &stem)) {
          unplaced[i] = item.input + ": --relative cannot place a path through '..' below " + dir;
          return std::string();
        }
        // With the AppleDouble stem "._photo" and resource id 128 this gives "photo.PICT-128", and
        // the extension makes it "photo.PICT-128.png". The id keeps the pictures of one container
        // from sharing a name.
        if (item.resource >= 0) stem = ContainerStem(stem, item.kind) + ".PICT-" + std::to_string(item.id);
        return prefix + stem + extension;
      },
      planning);
  // Overrides whatever the planner chose for entries that were refused during expansion or by
  // --relative. Clearing the output keeps the manifest from naming a file that this entry will not
  // write.
  for (size_t i = 0; i < plan.size(); ++i) {
    std::string reason = !items[i].refusal.empty() ? items[i].refusal : unplaced[i];
    if (reason.empty()) continue;
    plan[i].action = pictconv::PlanAction::kRefuse;
    plan[i].reason = reason;
    plan[i].output.clear();
  }

  // A memory figure of 0 is turned into the largest value, as a budget of no bytes would refuse
  // every job. The jobs hold a pointer to this object, so it has to live until the workers are
  // joined.
  pictconv::MemoryBudget budget(memory ? memory : UINT64_MAX);
  // Holds what all jobs share. Each worker copies it and fills in only the input, the output and
  // the resource index, so nothing in it may change once the threads run.
  pictconv::Job common;
  common.format = format;
  common.scale = scale;
  common.dpi = dpi;
  common.width = static_cast<uint32_t>(width);
  common.height = static_cast<uint32_t>(height);
  common.background = background;
  common.backgroundColor = backgroundColor;
  common.antialias = !noAntialias;
  common.maxPixels = maxPixels;
  common.extensions = reference ? 0 : PF_EXT_ALL;
  common.checkpoints = checkpoints;
  common.outputOptions.force = force;
  common.budget = &budget;

  // With --timeout each job is a process of its own, given these options.
  pictconv::ChildJob child;
  child.timeout = timeout;
  if (timeout > 0) {
    // Most values are passed on as the user typed them, so the child parses the same text and
    // reaches the same number. Options about the batch, such as -d, --manifest, --skip-existing
    // and -j, are not in the list because this process deals with them. A new option that changes
    // how a page is painted has to be added here as well as to `common`, or it has no effect with
    // --timeout.
    child.options = {"--format", pictconv::FormatExtension(format), "--max-pixels", std::to_string(maxPixels)};
    if (!scaleText.empty()) child.options.insert(child.options.end(), {"--scale", scaleText});
    if (!dpiText.empty()) child.options.insert(child.options.end(), {"--dpi", dpiText});
    if (width) child.options.insert(child.options.end(), {"--width", widthText});
    if (height) child.options.insert(child.options.end(), {"--height", heightText});
    if (!backgroundText.empty()) child.options.insert(child.options.end(), {"--background", backgroundText});
    if (noAntialias) child.options.push_back("--no-antialias");
    if (checkpoints) child.options.insert(child.options.end(), {"--checkpoints", checkpointsText});
    if (reference) child.options.push_back("--reference");
    if (force) child.options.push_back("--force");
    child.options.insert(child.options.end(), {"--max-input", std::to_string(maxInput)});
    // Done once, before any worker starts, because the stream cannot be read again by each child
    // process.
    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) child.standardInput = StandardInputCopy(&error);
  }

  // Keeps one entry's messages together on stderr: clearing the progress line, the warnings, the
  // error and the new progress line are printed under a single hold.
  std::mutex printLock;
  bool progress = inputs.size() > 1 && isatty(STDERR_FILENO);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  // Decides the exit status and is wider than the `failures` count: a manifest line that cannot be
  // written sets it too, although the picture itself may have been converted.
  std::atomic<bool> failed{false};
  std::atomic<size_t> converted{0}, failures{0}, skipped{0}, partials{0};
  // Adds one entry to the manifest, if there is one. A line that came back from a child process is
  // added as it is; otherwise the line is made from `entry`.
  auto record = [&](const pictconv::ManifestEntry &entry, const std::string &childLine) {
    if (!manifest.open()) return;
    std::string why;
    bool written = childLine.empty() ? manifest.Add(entry, &why) : manifest.AddLine(childLine, &why);
    if (!written && !why.empty()) {
      failed = true;
      Complain("render", why);
    }
  };
  // A job in a process of its own: its memory is reserved here, from the
  // page's size, and the child renders within that reservation.
  auto runInChild = [&](const pictconv::Job &job, std::string *childLine) {
    auto start = std::chrono::steady_clock::now();
    pictconv::JobResult r;
    // Inside runInChild this name hides the atomic flag outside. It stamps the time spent so far
    // into r and returns it, for the two exits that happen before a child is started.
    auto failed = [&]() {
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return r;
    };
    // The order matters: the page size gives the memory needed, and the child is started only once
    // that much is reserved. Failing at either step costs no process.
    if (!pictconv::PageSize(job, &r.width, &r.height, &r.error)) return failed();
    uint64_t need = pictconv::JobNeed(r.width, r.height, job.format);
    if (!budget.Reserve(need, &r.error)) {
      r.error = job.input + ": " + r.error;
      return failed();
    }
    // Lives until runInChild returns, so the reservation covers the child's whole run. It is
    // created only after Reserve has succeeded.
    pictconv::Reservation held(&budget, need);
    // Saved because the child's result replaces the whole of r on the next line. The size measured
    // here is put back afterwards, so the manifest has the page's width and height even when the
    // child is stopped before it can report them.
    uint32_t width = r.width, height = r.height;
    r = pictconv::RunJobInChild(job, child, need, childLine);
    r.sized = true;
    r.width = width;
    r.height = height;
    return r;
  };
  auto worker = [&]() {
    for (;;) {
      // Gives each index to exactly one worker without a lock. With 3 entries and 2 threads the
      // indexes 0, 1 and 2 are handed out in turn, and the later claims of 3 and 4 end the two
      // loops. `plan` and `items` are only read from here on, so they need no lock either.
      size_t i = next.fetch_add(1);
      if (i >= plan.size()) return;
      const pictconv::PlannedInput &p = plan[i];
      const BatchItem &item = items[i];
      pictconv::ManifestEntry entry;
      entry.input = p.input;
      entry.output = p.output;
      entry.resource = item.resource >= 0;
      entry.resourceId = item.id;
      entry.resourceName = item.name;
      pictconv::JobResult r;
      std::string childLine;
      if (p.action == pictconv::PlanAction::kConvert) {
        pictconv::Job job = common;
        job.input = p.input;
        job.output = p.output;
        job.resource = item.resource;
        // Everything before the last slash: "out/a/x.png" has it at 5 and gives "out/a", while
        // "x.png" has none and gives an empty string.
        std::string folder = p.output.substr(0, p.output.rfind('/') == std::string::npos ? 0 : p.output.rfind('/'));
        // Only --relative can name folders below DIR that do not exist yet. When they cannot be
        // made, the reason is left in r.error and the conversion is not tried.
        if (relative && !folder.empty() && !MakeFolders(folder, &r.error)) {
          r.seconds = 0;
        } else {
          r = timeout > 0 ? runInChild(job, &childLine) : pictconv::RunJob(job);
        }
        entry.status = r.ok ? "ok" : r.partial ? "partial" : "failed";
        // Each entry raises exactly one of the four counters, here or in the branches below, so
        // converted, failed, skipped and partial in the summary add up to the number of entries.
        if (r.partial) partials++;
        else if (r.ok) converted++;
        else failures++;
        entry.error = r.error;
        entry.sized = r.sized;
        entry.width = r.width;
        entry.height = r.height;
        entry.seconds = r.seconds;
        entry.warnings = r.warnings;
      } else if (p.action == pictconv::PlanAction::kSkip) {
        // Marks the entry as fine so that the test below neither prints an error nor turns the
        // exit status to failure.
        r.ok = true;
        entry.status = "skipped";
        skipped++;
      } else {
        r.error = p.reason;
        entry.status = "failed";
        entry.error = p.reason;
        failures++;
      }
      record(entry, childLine);
      std::lock_guard<std::mutex> hold(printLock);
      // Returns to the start of the line and erases it, so that messages do not run into the old
      // progress text. The line is drawn again after them.
      if (progress) std::fputs("\r\033[K", stderr);
      for (const std::string &w : r.warnings) std::fprintf(stderr, "pictconv render: warning: %s\n", w.c_str());
      // The exit status changes even when nothing is printed, so a closed pipe or an error already
      // told by a child still ends the run with kExitFailed.
      if (!r.ok) {
        failed = true;
        // A reader that went away is told nothing; a child has spoken for
        // itself.
        if (!r.closedPipe && !r.reported) Complain("render", r.error);
      }
      // Counted while the print lock is held, so the numbers on the progress line rise in order.
      // Counted outside it, a thread could print 5/9 after another had printed 6/9.
      size_t n = ++done;
      if (progress) std::fprintf(stderr, "pictconv render: %zu/%zu", n, plan.size());
      std::fflush(stderr);
    }
  };
  // There is no use in more threads than entries. The calling thread works too, which is why the
  // loop below starts at 1: -j 4 with 3 entries gives 3 threads, 2 of them in the pool.
  int threads = static_cast<int>(std::min<long>(jobs, static_cast<long>(plan.size())));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  // Must come before the counters are read and before this function returns, since the workers use
  // its local variables by reference.
  for (std::thread &t : pool) t.join();
  if (progress) std::fputs("\r\033[K", stderr);
  // A job's own process (--timeout) leaves the summary to its batch.
  if ((plan.size() > 1 || isatty(STDERR_FILENO)) && !std::getenv(pictconv::kJobParentVariable)) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Counts plan entries, not command-line arguments, so one container with 5 PICT resources and
    // no fault shows as 5 inputs.
    std::fprintf(stderr, "pictconv render: %zu input%s: %zu converted, %zu failed, %zu skipped, %zu partial in %.1f s\n",
                 plan.size(), plan.size() == 1 ? "" : "s", converted.load(), failures.load(), skipped.load(),
                 partials.load(), seconds);
  }
  return failed ? kExitFailed : kExitConverted;
}
