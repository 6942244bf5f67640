// Where the render library reads pictures from: files, or bytes in memory.
#include "picture_source.h"

namespace pfrender {

const char kNotAPicture[] = "not a picture (no QuickDraw version 1 or 2 signature at byte 10, 522 or 650)";
const char kNoEndOpcode[] = "the data ended before the picture's end opcode";
const char kTableCannotGrow[] = "out of memory: the reading stopped where a table of the picture could not grow";

std::string CutBitmapReason(int32_t wholeRows, int32_t height) {
  return "the data ends in the bitmap at row " + std::to_string(wholeRows + 1) + " of " + std::to_string(height);
}

std::string CutShortReason(uint64_t size) {
  // Each report is one read past the end, not one byte of the picture;
  // what is known is where the data ends.
  return "the picture is cut short: its data ends at byte " + std::to_string(size) +
         ", and the filter read past that end";
}

PictureSource PathSource(const std::string &path) {
  return [path](OpenedPicture *opened, std::string *error) {
    std::shared_ptr<pfhost::DiskFile> disk = pfhost::DiskFile::Open(path, error);
    if (!disk) return false;
    opened->file = disk->file();
    opened->size = disk->Size();
    opened->owner = std::move(disk);
    return true;
  };
}

PictureSource BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  // One memory file under every handle; each handle is a range of it with
  // a position of its own, and seeks before it reads.
  struct Held {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::shared_ptr<pfhost::MemoryFile> memory;
  };
  auto held = std::make_shared<Held>();
  held->bytes = bytes;
  held->memory = std::make_shared<pfhost::MemoryFile>(*bytes);
  return [held](OpenedPicture *opened, std::string *) {
    auto range = std::make_shared<pfhost::RangeFile>(held->memory->file(), 0, held->memory->data.size());
    struct Handle {
      std::shared_ptr<Held> held;
      std::shared_ptr<pfhost::RangeFile> range;
    };
    opened->file = range->file();
    opened->size = held->memory->data.size();
    opened->owner = std::make_shared<Handle>(Handle{held, range});
    return true;
  };
}

} // namespace pfrender
