// The rows of a bitmap section against a plain byte-at-a-time model of the
// five row formats: random and malformed pixel data, cut short at random
// places, read through reader buffers and host reads of many sizes, must
// give the same scan lines and the same end-of-data reports in the same
// order. The filter copies whole runs from its buffer; the model reads one
// byte at a time, so any run split at a refill or at the end of the data
// that the filter gets wrong shows here.
#include <gtest/gtest.h>

#include <random>

#include "pictfilter/kelvutil.h"
#include "support/raster_support.h"

namespace {

// What a row reader is told about the record.
struct RowParams {
  uint16_t packType; // the row format
  uint16_t rowBytes;
  uint16_t pixelSize;
  uint16_t cmpCount;
};

// The pixel data read one byte at a time: a byte past the end is reported
// and reads as 0, and after that report the row reads no further.
class ModelRows {
public:
  ModelRows(const RowParams &p, const std::vector<uint8_t> &data, size_t bufferSize)
      : p_(p), data_(data), buffer_(bufferSize, 0) {}

  // The events of `rows` rows: "abort" for each report, "row <bytes>" with
  // the first `lineBytes` bytes of the row buffer after each row.
  std::vector<std::string> Run(int rows, size_t lineBytes) {
    for (int r = 0; r < rows; ++r) {
      next_ = 0;
      ended_ = false;
      ReadRow();
      events_.push_back("row " + Hex(buffer_.data(), lineBytes));
    }
    return events_;
  }

private:
  uint8_t Read() {
    if (at_ < data_.size()) return data_[at_++];
    ended_ = true;
    events_.push_back("abort");
    return 0;
  }
  uint16_t ReadWord() {
    uint16_t high = Read();
    return static_cast<uint16_t>((high << 8) | Read());
  }
  void Put(uint8_t byte) {
    if (next_ < buffer_.size()) buffer_[next_++] = byte;
  }
  void Store(uint8_t byte) {
    if (p_.pixelSize == 2) {
      if (next_ + 1 < buffer_.size()) {
        Put(static_cast<uint8_t>((((byte >> 6) & 3) << 4) | ((byte >> 4) & 3)));
        Put(static_cast<uint8_t>((((byte >> 2) & 3) << 4) | (byte & 3)));
      }
    } else {
      Put(byte);
    }
  }
  void StoreRgb(uint8_t r, uint8_t g, uint8_t b) {
    if (next_ + 2 < buffer_.size()) {
      Put(r);
      Put(g);
      Put(b);
    }
  }
  void Store555(uint16_t pixel) {
    StoreRgb(static_cast<uint8_t>(((pixel >> 10) & 31) << 3), static_cast<uint8_t>(((pixel >> 5) & 31) << 3),
             static_cast<uint8_t>((pixel & 31) << 3));
  }
  void ZeroRest(size_t bytes) {
    for (size_t i = 0; i < bytes && next_ < buffer_.size(); ++i) buffer_[next_++] = 0;
  }
  int32_t Count() { return static_cast<int16_t>(p_.rowBytes > 250 ? ReadWord() : Read()); }

  // Component planes: every third byte from the plane's start up to three
  // quarters of the row bytes; with four components the first is written
  // over by the second.
  struct Planes {
    std::vector<uint8_t> &row;
    uint32_t length, q = 0, start = 1;
    bool discard, complete = false;
    void Take(uint8_t byte) {
      if (complete) return;
      if (q < row.size()) row[q] = byte;
      q += 3;
      if (q < length) return;
      q = start++;
      if (q > 2) complete = true;
      else if (discard) discard = false, q = 0, start = 1;
    }
  };

  void ReadRow() {
    switch (p_.packType) {
    case 0:
    case 4: {
      Planes planes{buffer_, p_.rowBytes * 3u / 4, 0, 1, p_.cmpCount == 4};
      auto take = [&](uint8_t byte) { p_.packType == 0 ? Store(byte) : planes.Take(byte); };
      int32_t count = Count();
      while (count > 0 && !ended_) {
        int8_t flag = static_cast<int8_t>(Read());
        if (--count == 0) break;
        if (flag >= 0) {
          count -= flag + 1;
          for (int i = 0; i <= flag && !ended_; ++i) take(Read());
        } else if (flag != -128) {
          count -= 1;
          uint8_t byte = Read();
          for (int i = 0; i < 1 - flag; ++i) take(byte);
        }
      }
      break;
    }
    case 1:
      for (uint32_t i = 0; i < p_.rowBytes; ++i) {
        uint8_t byte = Read();
        if (ended_) return ZeroRest((p_.rowBytes - i) * (p_.pixelSize == 2 ? 2u : 1u));
        Store(byte);
      }
      break;
    case 2: {
      uint32_t pixels = p_.rowBytes == 0 ? 0 : (p_.rowBytes - 1u) / 3 + 1;
      for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t r = Read();
        uint8_t g = ended_ ? 0 : Read();
        uint8_t b = ended_ ? 0 : Read();
        if (ended_) return ZeroRest((pixels - i) * 3u);
        StoreRgb(r, g, b);
      }
      break;
    }
    case 3: {
      int32_t count = Count();
      while (count > 0 && !ended_) {
        int8_t flag = static_cast<int8_t>(Read());
        count -= 1;
        if (flag >= 0) {
          count -= 2 * (flag + 1);
          for (int i = 0; i <= flag && !ended_; ++i) Store555(ReadWord());
        } else if (flag != -128) {
          count -= 2;
          uint16_t pixel = ReadWord();
          for (int i = 0; i < 1 - flag; ++i) Store555(pixel);
        }
      }
      break;
    }
    }
  }

  static std::string Hex(const uint8_t *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      out += digits[bytes[i] >> 4];
      out += digits[bytes[i] & 15];
    }
    return out;
  }

  RowParams p_;
  const std::vector<uint8_t> &data_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, next_ = 0;
  bool ended_ = false;
  std::vector<std::string> events_;
};

// Packed rows made of runs: mostly well formed, sometimes with counts that
// disagree with the data, long literals, repeats of 128 and 0x80 flags.
std::vector<uint8_t> PackedRows(std::mt19937 &rng, const RowParams &p, int rows, int unitBytes) {
  std::vector<uint8_t> out;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int r = 0; r < rows; ++r) {
    std::vector<uint8_t> row;
    // Now and then a row far longer than the row buffer: its surplus must
    // be read and dropped.
    int target = pick(6) == 0 ? 4 * p.rowBytes + pick(300) : p.rowBytes + pick(p.rowBytes / 2 + 2) - p.rowBytes / 4;
    while (static_cast<int>(row.size()) < target) {
      int kind = pick(10);
      if (kind < 5) {
        int n = kind == 0 ? 128 : 1 + pick(40);
        row.push_back(static_cast<uint8_t>(n - 1));
        for (int i = 0; i < n * unitBytes; ++i) row.push_back(static_cast<uint8_t>(rng()));
      } else if (kind < 9) {
        int n = kind == 5 ? 128 : 2 + pick(60);
        row.push_back(static_cast<uint8_t>(257 - n));
        for (int i = 0; i < unitBytes; ++i) row.push_back(static_cast<uint8_t>(rng()));
      } else {
        row.push_back(0x80);
      }
    }
    int count = static_cast<int>(row.size());
    if (pick(8) == 0) count += pick(9) - 4; // a count that does not match
    if (p.rowBytes > 250) out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Case {
  raster::PixMapRecord record;
  RowParams params;
  std::vector<uint8_t> data;
};

Case RandomCase(std::mt19937 &rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Case c;
  raster::PixMapRecord &r = c.record;
  int rows = 1 + pick(5);
  r.bottom = rows;
  switch (pick(6)) {
  case 0: // PackBits over bytes, 8-bit, sometimes rows wide enough for a word count
    r.opcode = 0x98, r.pixelSize = 8, r.right = 8 + pick(300), r.rowBytes = static_cast<uint16_t>(r.right);
    c.params = {0, r.rowBytes, 8, 1};
    break;
  case 1: // two-bit pixels, packed or not
    r.opcode = 0x98, r.pixelSize = 2, r.right = 4 * (1 + pick(80)), r.rowBytes = static_cast<uint16_t>(r.right / 4);
    r.packType = pick(2) ? 1 : 0;
    c.params = {static_cast<uint16_t>(r.rowBytes < 8 ? 1 : r.packType), r.rowBytes, 2, 1};
    break;
  case 2: // unpacked 8-bit
    r.opcode = 0x98, r.pixelSize = 8, r.right = 1 + pick(3000), r.rowBytes = static_cast<uint16_t>(r.right);
    r.packType = 1;
    c.params = {1, r.rowBytes, 8, 1};
    break;
  case 3: // three-byte pixels
    r.opcode = 0x9A, r.pixelSize = 32, r.packType = 2, r.right = 1 + pick(800);
    r.rowBytes = static_cast<uint16_t>(3 * r.right - pick(3));
    c.params = {2, r.rowBytes, 32, 3};
    break;
  case 4: // PackBits over 16-bit pixels
    r.opcode = 0x9A, r.pixelSize = 16, r.right = 4 + pick(400), r.rowBytes = static_cast<uint16_t>(2 * r.right);
    c.params = {3, r.rowBytes, 16, 3};
    break;
  default: // component planes, three or four of them
    r.opcode = 0x9A, r.pixelSize = 32, r.right = 2 + pick(400), r.cmpCount = pick(2) ? 4 : 3;
    r.rowBytes = static_cast<uint16_t>(r.cmpCount * r.right);
    c.params = {4, r.rowBytes, 32, r.cmpCount};
    break;
  }
  if (r.opcode != 0x9A)
    for (int i = 0; i < (1 << r.pixelSize); ++i) r.table.push_back({0, 0, 0});
  switch (c.params.packType) {
  case 1:
  case 2:
    for (int i = 0; i < rows * c.params.rowBytes; ++i) c.data.push_back(static_cast<uint8_t>(rng()));
    break;
  default: c.data = PackedRows(rng, c.params, rows, c.params.packType == 3 ? 2 : 1); break;
  }
  // Cut the data short in about half the cases, anywhere in it.
  if (pick(2) && !c.data.empty()) c.data.resize(static_cast<size_t>(pick(static_cast<int>(c.data.size()))));
  return c;
}

// The filter's events for one case, as the model writes them.
std::vector<std::string> FilterEvents(const std::vector<uint8_t> &bytes, uint32_t maxReadChunk, size_t *lineBytes) {
  pfhost::MemoryFile file(bytes);
  file.maxReadChunk = maxReadChunk;
  pfhost::Recorder recorder;
  pfhost::RunOptions options;
  options.fileId = PF_FILE_BITMAP;
  options.inputSize = bytes.size();
  pfhost::RunDocument(Filter(), file.file(), &recorder, options);
  std::vector<std::string> events;
  bool started = false;
  *lineBytes = recorder.ScanLineBytes();
  for (const pfhost::Event &e : recorder.events) {
    if (e.routine == SO_BITMAP_HEADER) started = true;
    if (!started) continue;
    if (e.routine == SO_ABORT) events.push_back("abort");
    if (e.routine == SO_SCAN_LINE) {
      std::string hex;
      static const char digits[] = "0123456789abcdef";
      for (uint8_t byte : e.record) hex += {digits[byte >> 4], digits[byte & 15]};
      events.push_back("row " + hex);
    }
  }
  return events;
}

// Option 112 is process-wide: put the default back however the test ends.
struct BufferOption {
  ~BufferOption() { KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, 2); }
};

TEST(RowDecodeReference, RandomRowsMatchTheByteAtATimeModel) {
  BufferOption restore;
  std::mt19937 rng(14);
  struct Knobs {
    uint32_t bufferKib, maxReadChunk;
  };
  // A 1 KiB buffer refilled by reads of 1, 3 and 7 bytes splits runs
  // everywhere; the large buffer holds whole rows.
  const Knobs knobs[] = {{1, 1}, {1, 3}, {1, 7}, {1, 0}, {64, 0}};
  for (int i = 0; i < 300; ++i) {
    Case c = RandomCase(rng);
    PictBuilder b = raster::Version2Stream();
    c.record.AppendTo(b);
    for (uint8_t byte : c.data) b.Byte(byte);
    std::vector<std::string> expected;
    for (const Knobs &k : knobs) {
      SCOPED_TRACE(testing::Message() << "case " << i << " format " << c.params.packType << " rowBytes "
                                      << c.params.rowBytes << " data " << c.data.size() << " buffer "
                                      << k.bufferKib << " KiB, reads of " << k.maxReadChunk);
      KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, k.bufferKib);
      size_t lineBytes = 0;
      std::vector<std::string> got = FilterEvents(b.bytes, k.maxReadChunk, &lineBytes);
      if (expected.empty()) {
        // The model's buffer is larger than the filter's; only the part the
        // host is given to see is compared.
        ModelRows model(c.params, c.data, 3u * static_cast<size_t>(c.record.right) + c.params.rowBytes + 64);
        expected = model.Run(c.record.bottom, lineBytes);
      }
      ASSERT_EQ(got, expected);
    }
  }
}

} // namespace
