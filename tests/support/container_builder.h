// Builds Macintosh container files for tests, byte by byte: a resource
// fork (header, data, map with its type list, reference lists and names),
// and the MacBinary, AppleSingle and AppleDouble files that carry one.
#ifndef PICTFILTER_TESTS_SUPPORT_CONTAINER_BUILDER_H
#define PICTFILTER_TESTS_SUPPORT_CONTAINER_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace containers {

struct ResourceSpec {
  uint32_t type;
  int16_t id;
  std::string name; // Mac OS Roman bytes; empty: no name
  std::vector<uint8_t> data;
};

constexpr uint32_t FourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint8_t(c[3]);
}

inline void Put16(std::vector<uint8_t> *b, uint32_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}
inline void Put32(std::vector<uint8_t> *b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
inline void Set16(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v >> 8);
  (*b)[at + 1] = uint8_t(v);
}
inline void Set32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  Set16(b, at, v >> 16);
  Set16(b, at + 2, v & 0xFFFF);
}

// Where the parts of a fork lie, for tests that break them.
struct ForkLayout {
  size_t mapOffset = 0;      // from the fork's start
  size_t typeList = 0;       // from the map's start
  std::vector<size_t> types; // each type entry, from the map's start
  std::vector<size_t> refs;  // each reference entry, from the map's start, in the order of `resources`
};

// A resource fork: the 16-byte header, 240 bytes of zeros, the data (each
// resource's length and bytes) and the map. Types are listed in the order
// they first appear.
inline std::vector<uint8_t> ResourceFork(const std::vector<ResourceSpec> &resources, ForkLayout *layout = nullptr) {
  const uint32_t dataOffset = 256;
  std::vector<uint8_t> data;
  std::vector<uint32_t> dataAt;
  for (const ResourceSpec &r : resources) {
    dataAt.push_back(uint32_t(data.size()));
    Put32(&data, uint32_t(r.data.size()));
    data.insert(data.end(), r.data.begin(), r.data.end());
  }
  std::vector<uint32_t> types;
  for (const ResourceSpec &r : resources) {
    bool known = false;
    for (uint32_t t : types) known = known || t == r.type;
    if (!known) types.push_back(r.type);
  }
  std::vector<uint8_t> names;
  std::vector<uint8_t> map(28, 0);
  const size_t typeList = 28;
  Set16(&map, 24, uint32_t(typeList));
  Put16(&map, uint32_t(types.size() - 1) & 0xFFFF);
  ForkLayout where;
  where.typeList = typeList;
  where.refs.resize(resources.size());
  size_t refAt = 2 + 8 * types.size(); // from the type list
  for (uint32_t t : types) {
    size_t count = 0;
    for (const ResourceSpec &r : resources) count += r.type == t;
    where.types.push_back(map.size());
    Put32(&map, t);
    Put16(&map, uint32_t(count - 1));
    Put16(&map, uint32_t(refAt));
    refAt += 12 * count;
  }
  for (uint32_t t : types) {
    for (size_t i = 0; i < resources.size(); ++i) {
      const ResourceSpec &r = resources[i];
      if (r.type != t) continue;
      where.refs[i] = map.size();
      Put16(&map, uint16_t(r.id));
      if (r.name.empty()) {
        Put16(&map, 0xFFFF);
      } else {
        Put16(&map, uint32_t(names.size()));
        names.push_back(uint8_t(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
      }
      map.push_back(0); // attributes
      map.push_back(uint8_t(dataAt[i] >> 16));
      Put16(&map, dataAt[i] & 0xFFFF);
      Put32(&map, 0); // handle
    }
  }
  Set16(&map, 26, uint32_t(map.size()));
  map.insert(map.end(), names.begin(), names.end());
  const uint32_t mapOffset = dataOffset + uint32_t(data.size());
  std::vector<uint8_t> fork;
  Put32(&fork, dataOffset);
  Put32(&fork, mapOffset);
  Put32(&fork, uint32_t(data.size()));
  Put32(&fork, uint32_t(map.size()));
  for (int i = 0; i < 16; ++i) map[i] = fork[i]; // the map's copy of the header
  fork.resize(dataOffset, 0);
  fork.insert(fork.end(), data.begin(), data.end());
  fork.insert(fork.end(), map.begin(), map.end());
  where.mapOffset = mapOffset;
  if (layout) *layout = where;
  return fork;
}

// CRC-16 with the polynomial 0x1021 from 0, as MacBinary II's header has it.
inline uint16_t Crc16(const uint8_t *p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A MacBinary file of version 1, 2 or 3: the 128-byte header, then each
// fork padded to a multiple of 128 bytes.
inline std::vector<uint8_t> MacBinary(int version, const std::string &name, uint32_t type, uint32_t creator,
                                      const std::vector<uint8_t> &dataFork, const std::vector<uint8_t> &resourceFork) {
  std::vector<uint8_t> h(128, 0);
  h[1] = uint8_t(name.size());
  for (size_t i = 0; i < name.size() && i < 63; ++i) h[2 + i] = uint8_t(name[i]);
  Set32(&h, 65, type);
  Set32(&h, 69, creator);
  Set32(&h, 83, uint32_t(dataFork.size()));
  Set32(&h, 87, uint32_t(resourceFork.size()));
  Set32(&h, 91, 0xB5000000u); // creation date
  Set32(&h, 95, 0xB5000000u);
  if (version >= 2) {
    if (version == 3) {
      h[102] = 'm', h[103] = 'B', h[104] = 'I', h[105] = 'N';
    }
    h[122] = version == 3 ? 130 : 129; // the version that wrote it
    h[123] = 129;                      // the version needed to read it
    Set16(&h, 124, Crc16(h.data(), 124));
  }
  std::vector<uint8_t> out = h;
  auto padded = [&](const std::vector<uint8_t> &fork) {
    out.insert(out.end(), fork.begin(), fork.end());
    out.resize((out.size() + 127) / 128 * 128, 0);
  };
  padded(dataFork);
  padded(resourceFork);
  return out;
}

// An AppleSingle (or, with `appleDouble`, AppleDouble) file of version 2:
// the Finder info (type and creator), the resource fork, and for
// AppleSingle the data fork.
inline std::vector<uint8_t> AppleFile(bool appleDouble, uint32_t type, uint32_t creator,
                                      const std::vector<uint8_t> &dataFork, const std::vector<uint8_t> &resourceFork) {
  std::vector<uint8_t> finder(32, 0);
  Set32(&finder, 0, type);
  Set32(&finder, 4, creator);
  struct Entry {
    uint32_t id;
    const std::vector<uint8_t> *bytes;
  };
  std::vector<Entry> entries = {{9, &finder}, {2, &resourceFork}};
  if (!appleDouble) entries.push_back({1, &dataFork});
  std::vector<uint8_t> out;
  Put32(&out, appleDouble ? 0x00051607 : 0x00051600);
  Put32(&out, 0x00020000);
  out.resize(24, 0);
  Put16(&out, uint32_t(entries.size()));
  size_t at = 26 + 12 * entries.size();
  for (const Entry &e : entries) {
    Put32(&out, e.id);
    Put32(&out, uint32_t(at));
    Put32(&out, uint32_t(e.bytes->size()));
    at += e.bytes->size();
  }
  for (const Entry &e : entries) out.insert(out.end(), e.bytes->begin(), e.bytes->end());
  return out;
}

} // namespace containers

#endif
