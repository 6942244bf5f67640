// pictconv bitmaps: each embedded bitmap and pixel-map pattern of a picture
// as a PNG file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output_file.h"
#include "pictconv.h"
#include "pictfilter/pictfilter.h"
#include "pictfilter/pictrender.h"
#include "render_job.h"
#include "tool_common.h"

namespace {

const char kBitmapsHelp[] =
    "usage: pictconv bitmaps FILE -o DIR [--type auto|1510|1506|5004|5015] [--max-pixels N]\n"
    "                        [--force] [--max-input BYTES]\n"
    "\n"
    "Reads FILE through the filter, and for each embedded object it announces\n"
    "(every bitmap opcode and every pixel-map pattern) reads that byte range\n"
    "again as a bitmap record and writes its pixels as DIR/<stem>-<index>.png,\n"
    "QuickTime images too, decoded by their codec (JPEG, PNG, TIFF, raw, ...),\n"
    "where <stem> is FILE's name without its extension and <index> the\n"
    "object's embed index. With --type 5015 FILE itself is one bitmap record\n"
    "and goes to DIR/<stem>-0.png. FILE '-' reads standard input (the\n"
    "stem is then 'stdin'). A container of PICT resources (a resource fork,\n"
    "a MacBinary, AppleSingle or AppleDouble file) gives the objects of each\n"
    "PICT resource as DIR/<stem>.PICT-<id>-<index>.png.\n"
    "\n"
    "  -o DIR     the folder to write to; it is made, with any missing folder\n"
    "             above it, when it does not exist\n"
    "  --type T   the file ID to open FILE as; 'auto' (the default) picks it\n"
    "             from the picture signature\n"
    "  --max-pixels N\n"
    "             decode no bitmap of more than N pixels (width x height;\n"
    "             default 268435456); a larger one is refused when its header\n"
    "             is read, before any of its rows\n"
    "  --force    replace read-only PNGs too\n"
    "  --max-input BYTES\n"
    "             read at most BYTES from standard input (default 2G; K, M, G\n"
    "             or T for KiB..TiB); it is kept in the temporary folder and\n"
    "             what that cannot take is refused\n"
    "\n"
    "Each PNG is written to a temporary file in DIR and renamed into place, so\n"
    "a failed or interrupted run leaves no partial PNG; an existing PNG of the\n"
    "same name is replaced (unless it is read-only), but never FILE itself.\n"
    "Exit status: 0 when every object was written, 1 when FILE could not be\n"
    "read or an object could not be decoded or written, 2 for a usage error.\n";

// One object's PNG, opened at its first byte (so that an object that fails
// before any byte makes no file), written whole or not at all.
struct PngOutput {
  const std::string *base = nullptr;
  const std::string *input = nullptr;
  const pfout::OutputOptions *options = nullptr;
  const pictrender_embedded_info *info = nullptr;
  std::string path;
  std::unique_ptr<pfout::OutputFile> out;
  std::string error; // why the output could not be made
};

int WritePng(void *closure, const uint8_t *data, size_t length) {
  auto *o = static_cast<PngOutput *>(closure);
  if (!o->out) {
    if (!o->error.empty()) return 1;
    o->path = *o->base + "-" + std::to_string(o->info->index) + ".png";
    if (SameFile(o->path, *o->input)) {
      o->error = o->path + " would overwrite the input; not written";
      return 1;
    }
    o->out = pfout::OutputFile::Open(o->path, *o->options, &o->error);
    if (!o->out) return 1;
  }
  return o->out->Write(data, length) ? 0 : 1;
}

// The bytes so far are dropped: the output is discarded, and made again at
// the next byte.
int RestartPng(void *closure) {
  static_cast<PngOutput *>(closure)->out.reset();
  return 0;
}

// Writes every embedded object of `doc` to BASE-<index>.png; `label` names
// the picture in messages, `input` is the file that must not be
// overwritten. The number of objects that failed, 1 when the picture could
// not be read at all.
int WriteObjects(pictrender_document *doc, const std::string &label, const std::string &base, const std::string &input,
                 const pfout::OutputOptions &outputOptions) {
  size_t count = 0;
  if (pictrender_embedded_count(doc, &count) != PICTRENDER_OK) {
    Complain("bitmaps", pictrender_error(doc));
    return 1;
  }
  int failures = 0;
  for (size_t n = 0; n < count; ++n) {
    pictrender_embedded_info info{};
    PngOutput png;
    png.base = &base;
    png.input = &input;
    png.options = &outputOptions;
    png.info = &info;
    uint32_t width = 0, height = 0;
    // A bitmap section goes to its PNG row by row as the rows arrive; a
    // QuickTime image is decoded whole and then written.
    pictrender_status status = pictrender_embedded_png(doc, n, &info, &width, &height, WritePng, RestartPng, &png);
    std::string error;
    if (status == PICTRENDER_OK && !png.out) {
      status = PICTRENDER_ERROR_WRITE;
      error = "no PNG was made";
    } else if (status == PICTRENDER_OK && !png.out->Commit(&error)) {
      status = PICTRENDER_ERROR_WRITE;
    } else if (status == PICTRENDER_ERROR_WRITE) {
      // The output's own reason, naming it.
      if (!png.error.empty()) error = png.error;
      else if (!png.out || png.out->Commit(&error)) error = pictrender_error(doc);
    }
    if (status != PICTRENDER_OK) {
      if (error.empty()) {
        // "LABEL: embedded object N: reason", said of the object's index.
        error = pictrender_error(doc);
        std::string prefix = label + ": embedded object " + std::to_string(n) + ": ";
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
      }
      Complain("bitmaps", label, "object " + std::to_string(info.index) + ": " + error);
      failures++;
      continue;
    }
    std::printf("%s %ux%u%s\n", png.path.c_str(), width, height,
                info.kind == 1 ? " pattern" : info.kind == 2 ? " quicktime" : "");
  }
  return failures;
}

// Opens a picture for its objects: `fileType` 0 by its signature.
pictrender_document *OpenDocument(int fd, const std::string &name, int32_t fileType, uint64_t maxPixels) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = PF_EXT_ALL;
  options.max_pixels = maxPixels;
  options.max_input = StandardInputLimit();
  options.file_type = fileType;
  pictrender_document *doc = nullptr;
  char *message = nullptr;
  pictrender_status status = pictrender_open_fd(fd, name.c_str(), &options, &doc, &message);
  if (status != PICTRENDER_OK) Complain("bitmaps", message ? message : pictrender_status_text(status));
  pictrender_free(message);
  return doc;
}

} // namespace

int BitmapsCommand(int argc, char **argv) {
  std::string dir;
  OneFileArguments args;
  uint64_t maxPixels = PICTRENDER_DEFAULT_MAX_PIXELS;
  pfout::OutputOptions outputOptions;
  int status = ParseOneFileArguments(argc, argv, "bitmaps", kBitmapsHelp, &args, [&](int *i) {
    if (!std::strcmp(argv[*i], "--max-pixels")) {
      if (++*i >= argc || !ParseMaxPixels(argv[*i], &maxPixels))
        return UsageError("bitmaps", "--max-pixels needs a whole number from 1 to 2^40", kBitmapsHelp);
      return 1;
    }
    if (!std::strcmp(argv[*i], "--force")) {
      outputOptions.force = true;
      return 1;
    }
    if (std::strcmp(argv[*i], "-o") != 0) return 0;
    if (++*i >= argc) return UsageError("bitmaps", "-o needs a folder", kBitmapsHelp);
    dir = argv[*i];
    return 1;
  });
  if (status >= 0) return status;
  const std::string path = args.path;
  const std::string type = args.type;
  if (dir.empty()) return UsageError("bitmaps", "no output folder given (-o DIR)", kBitmapsHelp);
  std::string error;
  if (!MakeFolders(dir, &error)) {
    Complain("bitmaps", error);
    return kExitFailed;
  }

  int failures = 0;
  // A container: the objects of each of its PICT resources, each resource
  // read as a picture file (its bytes behind a 512-byte header).
  pictrender_container *container = type == "auto" ? pictconv::OpenContainer(path, &error) : nullptr;
  if (pictrender_container_kind_of(container) != PICTRENDER_CONTAINER_NONE) {
    if (*pictrender_container_error(container)) {
      Complain("bitmaps", pictrender_container_error(container));
      failures++;
    }
    pictrender_options options;
    pictrender_options_init(&options);
    options.extensions = PF_EXT_ALL;
    options.max_pixels = maxPixels;
    for (size_t i = 0; i < pictrender_container_count(container); ++i) {
      pictrender_resource r{};
      if (pictrender_container_resource(container, i, &r) != PICTRENDER_OK || r.type != PICTRENDER_RESOURCE_PICT)
        continue;
      pictrender_document *doc = nullptr;
      char *message = nullptr;
      pictrender_status status = pictrender_container_open_resource(container, i, &options, &doc, &message);
      if (status != PICTRENDER_OK) {
        Complain("bitmaps", message ? message : pictrender_status_text(status));
        pictrender_free(message);
        failures++;
        continue;
      }
      failures += WriteObjects(doc, path + " (PICT " + std::to_string(r.id) + ")",
                               dir + "/" + FileStem(path) + ".PICT-" + std::to_string(r.id), path, outputOptions);
      pictrender_close(doc);
    }
    pictrender_container_close(container);
  } else {
    pictrender_container_close(container);
    InputPicture input;
    if (!OpenInputPicture(path, type, &input, &error)) {
      Complain("bitmaps", error);
      return kExitFailed;
    }
    pictrender_document *doc = OpenDocument(input.file->fd(), path, input.fileId, maxPixels);
    if (!doc) return kExitFailed;
    failures += WriteObjects(doc, path, dir + "/" + FileStem(path), path, outputOptions);
    pictrender_close(doc);
  }
  if (!StandardOutputWritten("bitmaps")) return kExitFailed;
  return failures == 0 ? kExitConverted : kExitFailed;
}
