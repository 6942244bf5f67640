// Where the render library reads pictures from: files, or bytes in memory.
#include "picture_source.h"

#include <mutex>

#include "pictfilter/kelvutil.h"

namespace pfrender {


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

std::shared_ptr<pfhost::FilterApi> SharedFilter(std::string *error) {
  static std::mutex lock;
  static std::shared_ptr<pfhost::FilterApi> api;
  static std::string failure;
  std::lock_guard<std::mutex> hold(lock);
  if (!api && failure.empty()) {
    api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &failure);
    if (api) failure.clear();
    // The filter's reader takes its buffer size from an option whose
    // default is small, and every refill costs a seek check and a read:
    // the render library's programs read with the host's preferred buffer,
    // unless the process chose one.
    unsigned char answer[16];
    uint32_t size = sizeof answer;
    if (api && KvQueryOption(KV_OPTION_READ_BUFFER_KIB, answer, &size) != 0)
      KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  }
  if (!api && error) *error = failure;
  return api;
}

} // namespace pfrender
