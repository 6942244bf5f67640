// Fuzz target: the input as a Macintosh container (resource fork,
// MacBinary, AppleSingle, AppleDouble). Every resource the map places must
// lie inside the input, and each of the first PICT resources, read through
// its headered range in uneven pieces, must give 512 zero bytes and then
// exactly its bytes. Crashes, leaks and sanitizer reports are findings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "resource_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
  pfrender::PictureSource whole = pfrender::BytesSource(bytes);
  pfrender::OpenedPicture opened;
  std::string error;
  if (!whole(&opened, &error)) std::abort();
  pfrender::Container container = pfrender::ReadContainer(opened.file, opened.size, "input");
  if (container.kind == pfrender::ContainerKind::None && !container.resources.empty()) std::abort();
  size_t read = 0;
  for (const pfrender::Resource &r : container.resources) {
    if (!r.fault.empty()) continue;
    if (r.offset > size || r.length > size - r.offset) std::abort();
    if (r.type != pfrender::kPictType || read++ >= 4) continue;
    pfrender::OpenedPicture picture;
    if (!pfrender::ResourceSource(whole, r.offset, r.length)(&picture, &error)) std::abort();
    std::vector<uint8_t> got(512 + r.length);
    size_t at = 0;
    uint32_t piece = 1;
    while (at < got.size()) {
      uint32_t n = 0;
      if (picture.file->read(picture.file, got.data() + at, piece, &n) != 0 || n == 0) std::abort();
      at += n;
      piece = piece * 3 + 1;
    }
    for (size_t i = 0; i < 512; ++i)
      if (got[i] != 0) std::abort();
    if (r.length && std::memcmp(got.data() + 512, data + r.offset, r.length) != 0) std::abort();
    pfhost::DetectFileId(picture.file);
  }
  return 0;
}
