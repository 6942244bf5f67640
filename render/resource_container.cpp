// Resource forks, MacBinary, AppleSingle and AppleDouble: finding the PICT
// resources of a file.
#include "resource_container.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pfrender {

namespace {

// Reads byte ranges of a host file; every read is checked against its size.
class ByteReader {
public:
  // Recognises a host file as AppleSingle, AppleDouble, MacBinary or a bare resource fork, lists
  // the resources in it, and can present one byte range of such a file as a picture file.
  // ReadContainer tries the parsers in turn, the ones with stronger signs first; they read through
  // ByteReader, and the wrapper formats pass the fork they locate to ReadFork. A parser returns
  // false when it does not recognise its format, and records damage inside a recognised one as
  // fault text. ResourceSource turns an offset and length into a HeaderedRange, a HostFile with
  // callbacks of its own.
  ByteReader(HostFile *file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const { return size_; }

  bool Read(uint64_t offset, void *out, uint64_t length) {
    // Subtracting keeps the test free of overflow: with size 100 and offset 90, a length of 20
    // fails because only 10 bytes remain.
    if (offset > size_ || length > size_ - offset) return false;
    if (length == 0) return true;
    // seek64 is used only when the host supplies it and answers 0 to the 64-bit query. Otherwise
    // the offset must fit the signed 32-bit seek, so anything past 0x7FFFFFFF is refused.
    if (file_->seek64 && file_->query && file_->query(file_, PF_QUERY_64BIT, 0) == 0) {
      if (file_->seek64(file_, PF_SEEK_SET, static_cast<uint32_t>(offset), static_cast<int32_t>(offset >> 32)) != 0)
        return false;
    } else if (offset > 0x7FFFFFFF || file_->seek(file_, PF_SEEK_SET, static_cast<int32_t>(offset)) != 0) {
      return false;
    }
    auto *at = static_cast<uint8_t *>(out);
    while (length > 0) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length, 1u << 20)), got = 0;
      // A read of no bytes counts as failure, since the loop would otherwise never end; more than
      // was asked for would wrap `length`.
      if (file_->read(file_, at, want, &got) != 0 || got == 0 || got > want) return false;
      at += got;
      length -= got;
    }
    return true;
  }

  // The buffer is sized before Read checks the range, so callers bound `length` first: ReadFork by
  // the map limit, ReadAppleFile by the entries that fit the file.
  bool Bytes(uint64_t offset, uint64_t length, std::vector<uint8_t> *out) {
    out->resize(length);
    return Read(offset, out->data(), length);
  }

private:
  HostFile *file_;
  uint64_t size_;
};

uint32_t Be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be24(const uint8_t *p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

// Rounds up to a multiple of 128: 0 stays 0, 1 gives 128, 128 stays, 129 gives 256.
uint64_t Padded128(uint64_t n) { return (n + 127) & ~uint64_t{127}; }

// Mac OS Roman's upper half as Unicode.
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

std::string MacRomanToUtf8(const uint8_t *text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i] < 0x80 ? text[i] : kMacRoman[text[i] - 0x80];
    if (c < 0x20 || c == 0x7F) c = 0xFFFD; // a control character stands out rather than acts
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes are enough because the table's values are 16 bits wide. The replacement
      // character 0xFFFD comes out as EF BF BD.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// CRC-16 of the MacBinary II header: polynomial 0x1021, starting at 0.
uint16_t HeaderCrc(const uint8_t *p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    // The top bit is shifted out and, when it was set, the polynomial is mixed in; the cast drops
    // the 17th bit. A single byte 0x01 starts as 0x0100, reaches 0x8000 after seven shifts and
    // ends as 0x1021.
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The most of a map that is read: everything its 16-bit offsets can reach
// (the type list, 65,536 reference lists of up to 65,536 entries would be
// more, but no map has room for them; the bytes are the bound).
constexpr uint64_t kMostMapBytes = uint64_t{16} << 20;

void AddFault(std::string *fault, const std::string &text) {
  if (!fault->empty()) *fault += "; ";
  *fault += text;
}

// The resource fork at [start, start + length) of the file. `strict` (a
// file that is nothing but a fork) also asks that the map's copy of the
// header be the header or zeros. False when the bytes are not a fork.
bool ReadFork(ByteReader *in, uint64_t start, uint64_t length, bool strict, Container *out) {
  uint8_t header[16];
  // The least a fork can be is its 16-byte header and a 30-byte map, which reaches just past a
  // type count at offset 28.
  if (length < 16 + 30 || !in->Read(start, header, sizeof header)) return false;
  uint64_t dataOffset = Be32(header), mapOffset = Be32(header + 4), dataLength = Be32(header + 8),
           mapLength = Be32(header + 12);
  // Each length is compared with what is left after its offset, so the sums further down stay
  // inside the fork. The minimum map length also makes the fixed fields at 24 and 26 readable.
  if (dataOffset < 16 || mapOffset < 16 || dataOffset > length || dataLength > length - dataOffset ||
      mapOffset > length || mapLength > length - mapOffset || mapLength < 30)
    return false;
  // Areas that merely touch are accepted: data from 256 to 300 and a map at 300 do not overlap.
  if (mapOffset < dataOffset + dataLength && dataOffset < mapOffset + mapLength) return false; // they overlap
  std::vector<uint8_t> map;
  // The map may be cut at the limit, so the checks from here on go by map.size(), not mapLength.
  if (!in->Bytes(start + mapOffset, std::min(mapLength, kMostMapBytes), &map)) return false;
  if (strict && std::memcmp(map.data(), header, 16) != 0 &&
      std::any_of(map.begin(), map.begin() + 16, [](uint8_t b) { return b != 0; }))
    return false;
  // Both offsets count from the start of the map.
  size_t typeList = Be16(&map[24]), nameList = Be16(&map[26]);
  if (typeList + 2 > map.size() || nameList > map.size()) return false;

  std::string &fault = out->fault;
  size_t typeCount = (Be16(&map[typeList]) + 1) & 0xFFFF; // the count less one; 0xFFFF: none
  // Each type's reference list; one that begins inside the type list or
  // inside another type's list is refused, so no resource is met twice.
  struct TypeEntry {
    uint32_t type;
    // `count` is what the type claims, `held` how many whole 12-byte references fit in the map,
    // and `begin` the list's offset from the start of the map.
    size_t count, held, begin;
    bool refused = false;
  };
  std::vector<TypeEntry> types;
  // The type list ends where the map does, or where the first reference
  // list begins: a count beyond that is the list's fault, not a reason to
  // read the lists as types.
  size_t lowest = map.size();
  // `lowest` shrinks as entries are read. With the type list at 28 and a first entry pointing 18
  // bytes on, the lists begin at 46; entries at 30 and 38 fit, and a third at 46 would end at 54,
  // so the loop stops whatever the count says.
  for (size_t t = 0; t < typeCount; ++t) {
    size_t at = typeList + 2 + 8 * t;
    if (at + 8 > lowest) break;
    const uint8_t *e = &map[at];
    TypeEntry entry{Be32(e), size_t{Be16(e + 4)} + 1, 0, typeList + Be16(e + 6)};
    // A list that begins before the end of this entry does not move the limit; it is refused below
    // instead.
    if (entry.begin >= at + 8) lowest = std::min(lowest, entry.begin);
    types.push_back(entry);
  }
  if (types.size() < typeCount)
    AddFault(&fault, "the type list counts " + std::to_string(typeCount) + " types, the map holds " +
                         std::to_string(types.size()));
  // Measured by the entries read, not by the count claimed.
  size_t typeListEnd = typeList + 2 + 8 * types.size();
  for (TypeEntry &entry : types) {
    // A list at 170 in a map of 200 bytes holds 30 / 12 = 2 references. The test against the map's
    // size comes first because the subtraction would wrap for a list that begins beyond it.
    entry.held = entry.begin >= map.size() ? 0 : std::min(entry.count, (map.size() - entry.begin) / 12);
    if (entry.begin < typeListEnd) {
      entry.refused = true;
      AddFault(&fault, "the reference list of type '" + TypeText(entry.type) + "' lies inside the type list");
    } else if (entry.held < entry.count) {
      AddFault(&fault, "type '" + TypeText(entry.type) + "' counts " + std::to_string(entry.count) +
                           " resources, the map holds " + std::to_string(entry.held));
    }
  }
  // Indices are sorted rather than the types, so the resources still come out in the type list's
  // order.
  std::vector<size_t> order(types.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // When two lists begin at the same place, the type listed first comes first and the later one
    // is refused.
    return types[a].begin != types[b].begin ? types[a].begin < types[b].begin : a < b;
  });
  size_t reached = 0; // the end of the lists before, in the order of their places
  for (size_t i : order) {
    TypeEntry &entry = types[i];
    if (entry.refused) continue;
    // One running end is enough because the lists come in order of their beginnings. A list at 46
    // with 3 references ends at 82: one at 58 is refused and does not move the end, and one at 82
    // is accepted.
    if (entry.begin < reached) {
      entry.refused = true;
      AddFault(&fault, "the reference list of type '" + TypeText(entry.type) + "' overlaps another");
      continue;
    }
    reached = entry.begin + 12 * entry.held;
  }

  for (const TypeEntry &entry : types) {
    if (entry.refused) continue;
    for (size_t k = 0; k < entry.held; ++k) {
      // A reference is 12 bytes: the id at 0, the name's offset at 2 and a 3-byte data offset at
      // 5; the rest is not used here.
      const uint8_t *r = &map[entry.begin + 12 * k];
      Resource resource;
      resource.type = entry.type;
      resource.id = static_cast<int16_t>(Be16(r));
      uint16_t nameOffset = Be16(r + 2);
      if (nameOffset != 0xFFFF) {
        size_t at = nameList + nameOffset;
        // A name is a length byte and then that many characters. One that does not fit in the map
        // is left empty without a fault.
        if (at < map.size() && at + 1 + map[at] <= map.size()) resource.name = MacRomanToUtf8(&map[at + 1], map[at]);
      }
      uint64_t dataAt = Be24(r + 5);
      uint8_t size[4];
      // The data area holds a 4-byte length before each resource's bytes. Passing this test also
      // keeps the subtraction in the next one from wrapping: in 100 bytes of data, a resource at
      // 90 can have at most 6.
      if (dataAt + 4 > dataLength || !in->Read(start + dataOffset + dataAt, size, 4)) {
        resource.fault = "its data begins past the end of the resource data";
      } else if (Be32(size) > dataLength - dataAt - 4) {
        resource.fault = "its data (" + std::to_string(Be32(size)) + " bytes) runs past the end of the resource data";
      } else {
        // The position is in the whole file and past the length word, which is the form
        // ResourceSource takes.
        resource.offset = start + dataOffset + dataAt + 4;
        resource.length = Be32(size);
      }
      // A resource with a fault is listed too, with its type, id and any name, so that it can be
      // reported.
      out->resources.push_back(std::move(resource));
    }
  }
  return true;
}

bool ReadMacBinary(ByteReader *in, HostFile *file, const std::string &name, bool versionOneToo, Container *out) {
  uint8_t h[128];
  if (in->size() < 128 || !in->Read(0, h, sizeof h)) return false;
  if (h[0] != 0 || h[74] != 0 || h[1] < 1 || h[1] > 63) return false;
  bool crcGood = HeaderCrc(h, 124) == Be16(h + 124);
  // MacBinary I has no CRC; its later bytes are zeros.
  bool versionOne = versionOneToo && h[82] == 0 && std::all_of(h + 99, h + 126, [](uint8_t b) { return b == 0; });
  if (!crcGood && !versionOne) return false;
  // Without a matching CRC, control characters in the name are taken as a sign that this is no
  // MacBinary header.
  if (!crcGood && std::any_of(h + 2, h + 2 + h[1], [](uint8_t c) { return c < 0x20; })) return false;
  uint64_t dataLength = Be32(h + 83), forkLength = Be32(h + 87);
  // The extra header's length at 120 is believed only when the CRC vouches for it. With no extra
  // header, 300 bytes of data begin at 128 and are padded to 384, which puts the fork at 512.
  uint64_t dataStart = 128 + (crcGood ? Padded128(Be16(h + 120)) : 0);
  uint64_t forkStart = dataStart + Padded128(dataLength);
  // The padding after the data is required only when a resource fork follows it.
  if (dataStart + dataLength > in->size() || (forkLength && forkStart + forkLength > in->size())) return false;
  out->kind = ContainerKind::MacBinary;
  out->fileType = Be32(h + 65);
  out->creator = Be32(h + 69);
  // DetectFileId looks at the file as a whole. When it finds a picture in a file whose data begins
  // at 128, the resource fork is not read.
  out->dataIsPicture = dataLength > 0 && dataStart == 128 && pfhost::DetectFileId(file) != 0;
  // A malformed fork still returns true: the wrapper was recognised, so the trouble is reported as
  // a fault and no other format is tried.
  if (forkLength && !out->dataIsPicture && !ReadFork(in, forkStart, forkLength, false, out))
    out->fault = name + ": the resource fork's header or map is malformed";
  else if (!out->fault.empty())
    out->fault = name + ": the resource map is malformed: " + out->fault;
  return true;
}

bool ReadAppleFile(ByteReader *in, const std::string &name, Container *out) {
  uint8_t h[26];
  if (in->size() < 26 || !in->Read(0, h, sizeof h)) return false;
  uint32_t magic = Be32(h), version = Be32(h + 4);
  if ((magic != 0x00051600 && magic != 0x00051607) || (version != 0x00010000 && version != 0x00020000)) return false;
  out->kind = magic == 0x00051600 ? ContainerKind::AppleSingle : ContainerKind::AppleDouble;
  // The entry table is clipped to the file: 12-byte entries after a 26-byte header, so a file of
  // 60 bytes holds (60 - 26) / 12 = 2.
  size_t count = Be16(h + 24), held = std::min<uint64_t>(count, (in->size() - 26) / 12);
  std::vector<uint8_t> entries;
  if (!in->Bytes(26, 12 * held, &entries)) held = 0;
  std::string fault;
  if (held < count) AddFault(&fault, "it counts " + std::to_string(count) + " entries, the file holds " +
                                         std::to_string(held));
  bool haveFork = false;
  for (size_t i = 0; i < held; ++i) {
    const uint8_t *e = &entries[12 * i];
    uint32_t id = Be32(e);
    uint64_t offset = Be32(e + 4), length = Be32(e + 8);
    // A bad entry is noted and skipped, and the entries after it are still read.
    if (offset > in->size() || length > in->size() - offset) {
      AddFault(&fault, "entry " + std::to_string(id) + " runs past the end of the file");
      continue;
    }
    if (id == 9 && length >= 8) { // Finder info: type and creator first
      uint8_t finder[8];
      if (in->Read(offset, finder, 8)) {
        out->fileType = Be32(finder);
        out->creator = Be32(finder + 4);
      }
    } else if (id == 2 && !haveFork && length > 0) {
      // Set before the fork is parsed, so a malformed first fork is reported and not replaced by a
      // later entry.
      haveFork = true;
      std::string mapFault;
      // Parsed into a container of its own so that the map's faults can be joined to the entry
      // faults under their own heading.
      Container fork;
      if (!ReadFork(in, offset, length, false, &fork)) {
        AddFault(&fault, "the resource fork's header or map is malformed");
      } else {
        out->resources = std::move(fork.resources);
        if (!fork.fault.empty()) AddFault(&fault, "the resource map is malformed: " + fork.fault);
      }
    }
  }
  if (!fault.empty()) out->fault = name + ": " + fault;
  return true;
}

// A picture file made of 512 zero bytes and a range of another file.
struct HeaderedRange {
  HostFile ops; // must stay the first member
  HostFile *base = nullptr;
  // `position` counts from the start of the zero bytes, so 512 is the first byte of the range.
  uint64_t start = 0, length = 0, position = 0;
  std::shared_ptr<void> owner; // keeps `base` open
};

constexpr uint64_t kFileHeader = 512;

// Valid only for the `ops` of a HeaderedRange: the cast relies on both starting at the same
// address.
HeaderedRange *Headered(HostFile *file) { return reinterpret_cast<HeaderedRange *>(file); }

bool Move(HeaderedRange *r, int32_t whence, int64_t offset) {
  int64_t from = whence == PF_SEEK_SET   ? 0
                 : whence == PF_SEEK_CUR ? static_cast<int64_t>(r->position)
                 : whence == PF_SEEK_END ? static_cast<int64_t>(kFileHeader + r->length)
                                         : -1;
  // An unknown `whence` or a target before the start fails and leaves the position alone. A target
  // past the end is accepted, and reads there return no bytes.
  if (from < 0 || from + offset < 0) return false;
  r->position = static_cast<uint64_t>(from + offset);
  return true;
}

int32_t HeaderedRead(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got) {
  HeaderedRange *r = Headered(file);
  *got = 0;
  auto *out = static_cast<uint8_t *>(buffer);
  uint64_t end = kFileHeader + r->length;
  // A read may span both parts: 100 bytes from position 500 are 12 zeros and then the first 88
  // bytes of the range, if it has that many.
  while (*got < wanted && r->position < end) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wanted - *got, end - r->position));
    if (r->position < kFileHeader) {
      n = static_cast<uint32_t>(std::min<uint64_t>(n, kFileHeader - r->position));
      std::memset(out + *got, 0, n);
    } else {
      // The base is placed anew for each piece, so nothing here depends on where its own position
      // was left.
      uint64_t at = r->start + r->position - kFileHeader;
      HostFile *b = r->base;
      bool placed = b->seek64 && b->query && b->query(b, PF_QUERY_64BIT, 0) == 0
                        ? b->seek64(b, PF_SEEK_SET, static_cast<uint32_t>(at), static_cast<int32_t>(at >> 32)) == 0
                        : at <= 0x7FFFFFFF && b->seek(b, PF_SEEK_SET, static_cast<int32_t>(at)) == 0;
      uint32_t read = 0;
      // A failure after some bytes were delivered is returned as a short read, and -1 is kept for
      // when there are none.
      if (!placed || b->read(b, out + *got, n, &read) != 0) return *got ? 0 : -1;
      if (read == 0) break;
      n = std::min(read, n);
    }
    *got += n;
    r->position += n;
  }
  return 0;
}
int32_t HeaderedSeek(HostFile *file, int32_t whence, int32_t offset) {
  return Move(Headered(file), whence, offset) ? 0 : -1;
}
int32_t HeaderedTell(HostFile *file, uint32_t *position) {
  *position = static_cast<uint32_t>(Headered(file)->position);
  return 0;
}
// Answers 0 to each query, the 64-bit one included, which is how ByteReader and HeaderedRead
// decide to use seek64.
int32_t HeaderedQuery(HostFile *, int32_t, int32_t) { return 0; }
int32_t HeaderedSeek64(HostFile *file, int32_t whence, uint32_t low, int32_t high) {
  // The halves are joined as unsigned and the result then read as signed, so low 0xFFFFFFFF with
  // high -1 is an offset of -1.
  int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return Move(Headered(file), whence, offset) ? 0 : -1;
}
int32_t HeaderedTell64(HostFile *file, uint64_t *position) {
  *position = Headered(file)->position;
  return 0;
}
// Stands in for the callbacks that a read-only range does not support.
int32_t HeaderedUnused(HostFile *) { return -1; }

} // namespace

const char *ContainerKindName(ContainerKind kind) {
  switch (kind) {
  case ContainerKind::None: return "";
  case ContainerKind::ResourceFork: return "resource fork";
  case ContainerKind::MacBinary: return "MacBinary";
  case ContainerKind::AppleSingle: return "AppleSingle";
  case ContainerKind::AppleDouble: return "AppleDouble";
  }
  return "";
}

// Gives four printable characters whatever the bytes: 0x50494354 becomes PICT, and bytes outside
// printable ASCII become '?'.
std::string TypeText(uint32_t type) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((type >> shift) & 0xFF);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

Container ReadContainer(HostFile *file, uint64_t size, const std::string &name) {
  ByteReader in(file, size);
  Container out;
  if (ReadAppleFile(&in, name, &out)) return out;
  // A parser that returned false may have filled in part of the container, so each attempt starts
  // from a fresh one.
  out = Container{};
  // This first pass accepts only a header whose CRC matches, which is strong enough to come before
  // the picture test.
  if (ReadMacBinary(&in, file, name, false, &out)) return out;
  out = Container{};
  // A picture is read as one, as it always was; the weaker signs (MacBinary
  // I has no CRC, a fork no magic number) are looked for only in what is
  // not one.
  if (pfhost::DetectFileId(file) != 0) return out;
  if (ReadMacBinary(&in, file, name, true, &out)) return out;
  out = Container{};
  if (ReadFork(&in, 0, size, true, &out)) {
    // ReadFork does not set the kind, because it also serves the wrapper formats, which set their
    // own.
    out.kind = ContainerKind::ResourceFork;
    if (!out.fault.empty()) out.fault = name + ": the resource map is malformed: " + out.fault;
    return out;
  }
  return Container{};
}

PictureSource ResourceSource(PictureSource whole, uint64_t offset, uint64_t length) {
  // `whole` is captured by value, so the source can be called after the original is gone, and each
  // call opens the base again with a position of its own for the range.
  return [whole, offset, length](OpenedPicture *opened, std::string *error) {
    OpenedPicture base;
    if (!whole(&base, error)) return false;
    auto range = std::make_shared<HeaderedRange>();
    // Filled by position, so the order must match HostFile's members.
    range->ops = HostFile{HeaderedUnused, HeaderedRead, HeaderedUnused, HeaderedSeek,  HeaderedTell,
                          HeaderedQuery,  HeaderedUnused, HeaderedSeek64, HeaderedTell64};
    range->base = base.file;
    range->start = offset;
    range->length = length;
    // The chain of owners keeps things alive: opened->owner holds the range, and the range holds
    // the base file. The file pointer below points into the range and is valid just as long.
    range->owner = base.owner;
    opened->file = &range->ops;
    // The size includes the zero bytes, so a resource of 1000 bytes appears as a file of 1512.
    opened->size = kFileHeader + length;
    opened->owner = range;
    return true;
  };
}

} // namespace pfrender
