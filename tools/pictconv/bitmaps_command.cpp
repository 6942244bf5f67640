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

#include "pfhost.h"
#include "bitmap_png.h"
#include "pfhost_bitmap.h"
#include "output_file.h"
#include "pfhost_quicktime.h"
#include "pfhost_stream.h"
#include "pictconv.h"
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

// Writes every embedded object of the picture in `file` to
// BASE-<index>.png; `label` names the picture in messages, `input` is the
// file that must not be overwritten. The number of objects that failed, 1
// when the picture could not be read at all.
int WriteObjects(const std::shared_ptr<pfhost::FilterApi> &api, HostFile *file, int32_t fileId, uint64_t size,
                 const std::string &label, const std::string &base, const std::string &input,
                 const pfhost::BitmapLimits &limits, const pfout::OutputOptions &outputOptions) {
  std::string error;
  std::vector<pfhost::EmbeddedObject> objects;
  if (fileId == PF_FILE_BITMAP) {
    pfhost::EmbeddedObject whole;
    whole.length = static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
    objects.push_back(whole);
  } else if (!pfhost::CollectEmbeddedObjects(api, file, fileId, size, &objects, &error)) {
    Complain("bitmaps", label, error);
    return 1;
  }
  int failures = 0;
  for (const pfhost::EmbeddedObject &object : objects) {
    std::string outPath = base + "-" + std::to_string(object.index) + ".png";
    if (SameFile(outPath, input)) {
      Complain("bitmaps", label,
               "object " + std::to_string(object.index) + ": " + outPath + " would overwrite the input; not written");
      failures++;
      continue;
    }
    // A bitmap section goes to its PNG row by row as the rows arrive; a
    // QuickTime image is decoded whole and then written.
    int32_t width = 0, height = 0;
    bool ok;
    if (object.IsQuickTime()) {
      pfhost::DecodedBitmap image;
      ok = pfhost::DecodeQuickTimeImage(file, object.start, object.length, &image, &error, limits) &&
           pfpng::WriteDecodedPng(image, outPath, outputOptions, &error);
      width = image.width;
      height = image.height;
    } else {
      ok = pfpng::WriteEmbeddedBitmapPng(api, file, object.start, object.length, outPath, limits, outputOptions,
                                         &width, &height, &error);
    }
    if (!ok) {
      Complain("bitmaps", label, "object " + std::to_string(object.index) + ": " + error);
      failures++;
      continue;
    }
    std::printf("%s %dx%d%s\n", outPath.c_str(), width, height,
                object.IsPattern() ? " pattern" : object.IsQuickTime() ? " quicktime" : "");
  }
  return failures;
}

} // namespace

int BitmapsCommand(int argc, char **argv) {
  std::string dir;
  OneFileArguments args;
  pfhost::BitmapLimits limits;
  pfout::OutputOptions outputOptions;
  int status = ParseOneFileArguments(argc, argv, "bitmaps", kBitmapsHelp, &args, [&](int *i) {
    if (!std::strcmp(argv[*i], "--max-pixels")) {
      if (++*i >= argc || !ParseMaxPixels(argv[*i], &limits.maxPixels))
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

  UseDrawingExtensions(PF_EXT_ALL);
  auto api = LoadFilterOrExplain(&error);
  if (!api) {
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
    std::unique_ptr<pfhost::DiskFile> disk = OpenInputFile(path, &error);
    for (size_t i = 0; disk && i < pictrender_container_count(container); ++i) {
      pictrender_resource r{};
      if (pictrender_container_resource(container, i, &r) != PICTRENDER_OK || r.type != PICTRENDER_RESOURCE_PICT)
        continue;
      std::string label = path + " (PICT " + std::to_string(r.id) + ")";
      std::vector<uint8_t> bytes(512 + r.length, 0);
      pfhost::RangeFile range(disk->file(), r.offset, r.length);
      uint32_t got = 0;
      if (r.error || range.ops.read(range.file(), bytes.data() + 512, static_cast<uint32_t>(r.length), &got) != 0 ||
          got != r.length) {
        Complain("bitmaps", label, r.error ? r.error : "unreadable");
        failures++;
        continue;
      }
      pfhost::MemoryFile picture(std::move(bytes));
      int32_t fileId = pfhost::DetectFileId(picture.file());
      if (fileId == 0) {
        Complain("bitmaps", label, "not a QuickDraw picture");
        failures++;
        continue;
      }
      failures += WriteObjects(api, picture.file(), fileId, picture.data.size(), label,
                               dir + "/" + FileStem(path) + ".PICT-" + std::to_string(r.id), path, limits,
                               outputOptions);
    }
    if (!disk) {
      Complain("bitmaps", error);
      failures++;
    }
    pictrender_container_close(container);
  } else {
    pictrender_container_close(container);
    InputPicture input;
    if (!OpenInputPicture(path, type, &input, &error)) {
      Complain("bitmaps", error);
      return kExitFailed;
    }
    failures += WriteObjects(api, input.disk->file(), input.fileId, input.size, path, dir + "/" + FileStem(path), path,
                             limits, outputOptions);
  }
  if (!StandardOutputWritten("bitmaps")) return kExitFailed;
  return failures == 0 ? kExitConverted : kExitFailed;
}
