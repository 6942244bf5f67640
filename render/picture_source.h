// Where a picture comes from: a source that opens it afresh for every
// reading, so that one handle reads the drawing and another the byte ranges
// of its embedded objects. Nothing here draws, so hosts without cairo (the
// browser module) use it too.
#ifndef PICTFILTER_RENDER_PICTURE_SOURCE_H
#define PICTFILTER_RENDER_PICTURE_SOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"

namespace pfrender {

// One open handle on a picture.
struct OpenedPicture {
  std::shared_ptr<void> owner; // keeps `file` open
  HostFile *file = nullptr;
  uint64_t size = 0;
};

// Opens a new handle on the picture; false with a message when it cannot.
using PictureSource = std::function<bool(OpenedPicture *, std::string *error)>;

// A file on disk, opened again for every handle.
PictureSource PathSource(const std::string &path);
// Bytes held in memory; every handle reads them through a range of its own.
PictureSource BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes);

// The filter library for the render library and the programs on it, loaded
// once per process from beside this library or as the host library finds
// it (pfhost::DefaultFilterPath), and reading with the host's preferred
// reader buffer unless the process set one. Null with a message.
std::shared_ptr<pfhost::FilterApi> SharedFilter(std::string *error);

} // namespace pfrender

#endif
