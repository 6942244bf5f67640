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
#include "tool_common.h"

namespace {

// Extracts the raster objects held in a picture and writes each one to a PNG of its own. Arguments
// are parsed first, then the output folder is made, the input opened and the filter loaded; a
// failure in any of these ends the run at once. A list of embedded objects follows, collected
// through the filter or, for a lone bitmap record, built by hand with a single entry. The last
// loop works through that list, where a failure is only counted, so one bad object does not cost
// the others.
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
    "stem is then 'stdin').\n"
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

} // namespace

int BitmapsCommand(int argc, char **argv) {
  std::string dir;
  OneFileArguments args;
  pfhost::BitmapLimits limits;
  pfout::OutputOptions outputOptions;
  // The callback answers for this command's own options: 0 says the argument is not one of them, 1
  // that it was taken. It gets the index by pointer so that an option with a value can step onto
  // it, and tests the new index against argc before reading argv there.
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
  // Only a negative status lets the command go on; zero or above is already its exit status.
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
  InputPicture input;
  if (!OpenInputPicture(path, type, &input, &error)) {
    Complain("bitmaps", error);
    return kExitFailed;
  }
  auto api = LoadFilterOrExplain(&error);
  if (!api) {
    Complain("bitmaps", error);
    return kExitFailed;
  }

  std::vector<pfhost::EmbeddedObject> objects;
  if (input.fileId == PF_FILE_BITMAP) {
    pfhost::EmbeddedObject whole;
    // The length field has 32 bits, so a larger input is capped rather than cast as it is: 5 GiB
    // would wrap to 1 GiB, while the cap gives 4294967295.
    whole.length = static_cast<uint32_t>(input.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : input.size);
    objects.push_back(whole);
  } else if (!pfhost::CollectEmbeddedObjects(api, input.disk->file(), input.fileId, input.size, &objects, &error)) {
    Complain("bitmaps", path, error);
    return kExitFailed;
  }

  std::string stem = FileStem(path);
  int failures = 0;
  for (const pfhost::EmbeddedObject &object : objects) {
    std::string outPath = dir + "/" + stem + "-" + std::to_string(object.index) + ".png";
    // Tested before anything is decoded or opened for writing, since the input is still being read
    // for the objects after this one. The refused object counts as a failure.
    if (SameFile(outPath, path)) {
      Complain("bitmaps", path,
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
      // The && keeps a failed decode from reaching the writer, and either step leaves its reason
      // in `error` for the message below.
      ok = pfhost::DecodeQuickTimeImage(input.disk->file(), object.start, object.length, &image, &error, limits) &&
           pfpng::WriteDecodedPng(image, outPath, outputOptions, &error);
      width = image.width;
      height = image.height;
    } else {
      ok = pfpng::WriteEmbeddedBitmapPng(api, input.disk->file(), object.start, object.length, outPath, limits,
                                         outputOptions, &width, &height, &error);
    }
    if (!ok) {
      Complain("bitmaps", path, "object " + std::to_string(object.index) + ": " + error);
      failures++;
      continue;
    }
    // Reached only after a successful write, so each line on standard output names a finished PNG,
    // as in "out/fig-3.png 640x480 pattern". A plain bitmap gets no suffix.
    std::printf("%s %dx%d%s\n", outPath.c_str(), width, height,
                object.IsPattern() ? " pattern" : object.IsQuickTime() ? " quicktime" : "");
  }
  if (!StandardOutputWritten("bitmaps")) return kExitFailed;
  // A picture with no embedded objects skips the loop and counts as converted, with nothing
  // printed.
  return failures == 0 ? kExitConverted : kExitFailed;
}
