// Bitmap sections and pictures read through the loaded filter by the lean
// host, which does nothing with the calls: the filter's own pace for each
// row format, and for the opcode loop.
#include <benchmark/benchmark.h>

#include "pfhost.h"
#include "pictfilter/kelvutil.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

std::shared_ptr<pfhost::FilterApi> Api() {
  static std::shared_ptr<pfhost::FilterApi> api = [] {
    std::string error;
    return pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
  }();
  return api;
}

constexpr int kWidth = 2000;
constexpr int kRows = 200;

// Noise with runs in it: literals of varying length between repeats.
std::vector<uint8_t> RowBytesOf(size_t n, uint32_t seed) {
  std::vector<uint8_t> row(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n;) {
    x = x * 1664525u + 1013904223u;
    size_t run = 1 + (x >> 28);
    uint8_t value = static_cast<uint8_t>(x >> 20);
    bool repeat = (x >> 16) & 1;
    for (size_t k = 0; k < run && i < n; ++k, ++i) row[i] = repeat ? value : static_cast<uint8_t>(value + k * 31);
  }
  return row;
}

// PackBits over units of `unit` bytes.
void AppendPacked(PictBuilder &b, const std::vector<uint8_t> &row, size_t unit, bool wordCount) {
  std::vector<uint8_t> out;
  size_t units = row.size() / unit;
  for (size_t i = 0; i < units;) {
    size_t j = i;
    while (j + 1 < units && j - i < 127 && std::equal(row.begin() + j * unit, row.begin() + (j + 1) * unit,
                                                      row.begin() + (j + 1) * unit))
      ++j;
    if (j > i) {
      out.push_back(static_cast<uint8_t>(256 - (j - i)));
      out.insert(out.end(), row.begin() + i * unit, row.begin() + (i + 1) * unit);
      i = j + 1;
      continue;
    }
    size_t start = i;
    while (i < units && i - start < 128 &&
           !(i + 1 < units && std::equal(row.begin() + i * unit, row.begin() + (i + 1) * unit,
                                          row.begin() + (i + 1) * unit)))
      ++i;
    out.push_back(static_cast<uint8_t>(i - start - 1));
    out.insert(out.end(), row.begin() + start * unit, row.begin() + i * unit);
  }
  if (wordCount) b.Word(static_cast<int>(out.size()));
  else b.Byte(static_cast<unsigned>(out.size()));
  for (uint8_t byte : out) b.Byte(byte);
}

// A bitmap record of one row format, opcode first.
std::vector<uint8_t> Record(int format) {
  raster::PixMapRecord r;
  r.bottom = kRows;
  r.right = kWidth;
  PictBuilder b = raster::Version2Stream();
  switch (format) {
  case 0: // packed bytes, 8-bit
  case 1: // unpacked bytes, 8-bit
    r.opcode = 0x98;
    r.pixelSize = 8;
    r.rowBytes = kWidth;
    r.packType = format == 1 ? 1 : 0;
    for (int i = 0; i < 256; ++i) r.table.push_back({static_cast<uint16_t>(i * 257), 0, 0});
    break;
  case 3: // packed 16-bit pixels
    r.opcode = 0x9A;
    r.pixelSize = 16;
    r.rowBytes = 2 * kWidth;
    break;
  case 4: // component planes of 32-bit pixels
    r.opcode = 0x9A;
    r.pixelSize = 32;
    r.cmpCount = 3;
    r.rowBytes = 4 * kWidth;
    break;
  }
  r.AppendTo(b);
  for (int y = 0; y < kRows; ++y) {
    switch (format) {
    case 0: AppendPacked(b, RowBytesOf(kWidth, y), 1, true); break;
    case 1:
      for (uint8_t byte : RowBytesOf(kWidth, y)) b.Byte(byte);
      break;
    case 3: AppendPacked(b, RowBytesOf(2 * kWidth, y), 2, true); break;
    case 4: AppendPacked(b, RowBytesOf(3 * kWidth, y), 1, true); break;
    }
  }
  return b.bytes;
}

class Silent : public pfhost::LeanSink {};

// A host that counts drawing objects and wants nothing else, as info does.
class Counting : public pfhost::LeanSink {
public:
  Counting() {
    WantOnly({SO_DRAW_OBJECT});
    RecordsOnlyFor({});
  }
  uint64_t objects = 0;
  void OnCall(const pfhost::Event &) override { objects++; }
};

template <typename Sink = Silent>
void ReadAll(benchmark::State &state, const std::vector<uint8_t> &bytes, int32_t fileId, int64_t outputBytes) {
  if (!Api()) {
    state.SkipWithError("the filter library could not be loaded");
    return;
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  for (auto _ : state) {
    pfhost::MemoryFile file(bytes);
    Sink sink;
    pfhost::RunOptions options;
    options.fileId = fileId;
    options.inputSize = bytes.size();
    auto result = pfhost::RunDocument(Api(), file.file(), &sink, options);
    benchmark::DoNotOptimize(result.calls);
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, 2);
  state.SetBytesProcessed(state.iterations() * outputBytes);
}

// Bytes of scan lines sent: the header's row length times the rows.
void BM_RowFormat(benchmark::State &state) {
  int format = static_cast<int>(state.range(0));
  std::vector<uint8_t> bytes = Record(format);
  int64_t rowBytes = format <= 1 ? kWidth : 3 * kWidth;
  ReadAll(state, bytes, PF_FILE_BITMAP, rowBytes * kRows);
}
BENCHMARK(BM_RowFormat)->ArgName("format")->Arg(0)->Arg(1)->Arg(3)->Arg(4);

std::vector<uint8_t> ShapesPicture(int64_t n) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  for (int64_t i = 0; i < n; ++i) {
    b.Op(0x1A).Word(static_cast<int>(i * 37)).Word(static_cast<int>(i * 91)).Word(static_cast<int>(i * 13));
    b.Op(0x31).Rect(static_cast<int>(i % 900), static_cast<int>(i % 800), static_cast<int>(i % 900 + 50),
                    static_cast<int>(i % 800 + 60));
  }
  return b.End().bytes;
}

// No host library at all: every routine is one that returns 0, so the
// whole picture goes by in one read. What the opcode loop costs alone, to
// hold the lean host's figure against.
int32_t ReturnZero() { return 0; }
class BareHost : public pfhost::HostSink {
public:
  void Install(const pfhost::FilterApi &api, PictInstance *instance) override {
    for (int32_t id = 1; id <= 148; ++id) api.SetSoRtn(id, reinterpret_cast<PfRoutine>(&ReturnZero), instance);
  }
};

void BM_OpcodeLoopBareHost(benchmark::State &state) {
  std::vector<uint8_t> bytes = ShapesPicture(state.range(0));
  if (!Api()) {
    state.SkipWithError("the filter library could not be loaded");
    return;
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  for (auto _ : state) {
    pfhost::MemoryFile file(bytes);
    BareHost host;
    pfhost::Document doc(Api(), file.file(), &host);
    if (!doc.Start() || doc.Open(PF_FILE_PICT) != PF_OPEN_OK) {
      state.SkipWithError("the picture could not be opened");
      break;
    }
    doc.Section();
    doc.Read();
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, 2);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["opcodes/s"] =
      benchmark::Counter(static_cast<double>(2 * state.range(0) * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpcodeLoopBareHost)->Arg(100000);

// The opcode loop through the lean host: colour changes and painted
// rectangles.
void BM_OpcodeLoop(benchmark::State &state) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  for (int64_t i = 0; i < state.range(0); ++i) {
    b.Op(0x1A).Word(static_cast<int>(i * 37)).Word(static_cast<int>(i * 91)).Word(static_cast<int>(i * 13));
    b.Op(0x31).Rect(static_cast<int>(i % 900), static_cast<int>(i % 800), static_cast<int>(i % 900 + 50),
                    static_cast<int>(i % 800 + 60));
  }
  std::vector<uint8_t> bytes = b.End().bytes;
  ReadAll(state, bytes, PF_FILE_PICT, static_cast<int64_t>(bytes.size()));
  state.counters["opcodes/s"] =
      benchmark::Counter(static_cast<double>(2 * state.range(0) * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpcodeLoop)->Arg(100000);

// The same through a lean host that wants only the drawing objects.
void BM_OpcodeLoopCountingHost(benchmark::State &state) {
  std::vector<uint8_t> bytes = ShapesPicture(state.range(0));
  ReadAll<Counting>(state, bytes, PF_FILE_PICT, static_cast<int64_t>(bytes.size()));
  state.counters["opcodes/s"] =
      benchmark::Counter(static_cast<double>(2 * state.range(0) * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpcodeLoopCountingHost)->Arg(100000);

} // namespace
