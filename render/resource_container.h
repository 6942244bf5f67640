// Pictures where Macintosh files keep them: the PICT resources of a
// resource fork, raw (a .rsrc file, FILE/..namedfork/rsrc) or inside a
// MacBinary, AppleSingle or AppleDouble file. A container is known by its
// content alone; its map is read once, checked against the bytes it has,
// and every resource is read through a range of the file, never copied.
// Nothing here draws, so it builds without cairo too.
#ifndef PICTFILTER_RENDER_RESOURCE_CONTAINER_H
#define PICTFILTER_RENDER_RESOURCE_CONTAINER_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture_source.h"

namespace pfrender {

enum class ContainerKind { None = 0, ResourceFork = 1, MacBinary = 2, AppleSingle = 3, AppleDouble = 4 };

// "resource fork", "MacBinary", ...; "" for None.
const char *ContainerKindName(ContainerKind kind);

constexpr uint32_t kPictType = 0x50494354; // 'PICT'

struct Resource {
  uint32_t type = 0;  // four characters, the first in the high byte
  int16_t id = 0;
  std::string name;   // UTF-8 (from Mac OS Roman); empty when it has none
  uint64_t offset = 0; // the data's first byte in the file
  uint64_t length = 0;
  std::string fault;  // why its data cannot be read; empty when it can
};

struct Container {
  ContainerKind kind = ContainerKind::None;
  // A MacBinary file whose data fork is a picture: the file is read as a
  // picture, as any picture file is.
  bool dataIsPicture = false;
  uint32_t fileType = 0, creator = 0; // MacBinary's and AppleSingle's Finder type, when known
  std::vector<Resource> resources;    // in the map's order
  // What of the map was refused ("" when nothing): the resources it
  // could not place are missing from the list; the others are there.
  std::string fault;
};

// Reads the headers and the resource map of `file` (`size` bytes); a
// container with kind None when the bytes are not one of these forms.
// Messages in `fault` name the file as `name`.
Container ReadContainer(HostFile *file, uint64_t size, const std::string &name);

// A resource's data as a picture file: 512 bytes of zeros (the file
// header a picture file has before its picture) and then the bytes
// [offset, offset + length) of the file `whole` opens.
PictureSource ResourceSource(PictureSource whole, uint64_t offset, uint64_t length);

// "PICT", or the four characters with anything unprintable as '?'.
std::string TypeText(uint32_t type);

} // namespace pfrender

#endif
