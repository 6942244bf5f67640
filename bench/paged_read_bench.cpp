// A picture of a million pen changes read straight and read as a paging host
// reads it (every break answered 1, a checkpoint after every call, a return
// to the one before the last after every five calls): the time of the whole
// read and the most heap it had in use, sampled every 4096 host calls. The
// paged read restores the state at the start of each of its calls from the
// position-keyed histories, which hold an entry for every change.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pfhost.h"
#include "support/pict_builder.h"

namespace {

// n x [RGBFgCol, Line, Line].
const std::vector<uint8_t> &PenChanges(int n) {
  static std::vector<uint8_t> bytes;
  static int built = -1;
  if (built != n) {
    PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
    for (int i = 0; i < n; ++i) {
      b.Op(0x1A).Word(i * 37).Word(i * 91).Word(i * 13);
      b.Op(0x20).Word(10).Word(10).Word(900).Word(10 + i % 900);
      b.Op(0x20).Word(20).Word(10).Word(900).Word(20 + i % 900);
    }
    bytes = b.End().bytes;
    built = n;
  }
  return bytes;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void ReadPenChanges(benchmark::State &state, uint32_t returnEvery) {
  std::string error;
  auto api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
  if (!api) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<uint8_t> &bytes = PenChanges(static_cast<int>(state.range(0)));
  size_t peak = 0;
  pfhost::RunResult result;
  for (auto _ : state) {
    pfhost::MemoryFile file(bytes);
    pfhost::CallbackSink sink;
    sink.WantOnly({SO_DRAW_OBJECT});
    sink.RecordsOnlyFor({});
    size_t base = HeapInUse();
    uint64_t calls = 0;
    sink.onCall = [&](const pfhost::Event &) {
      if (++calls % 4096 != 0) return;
      size_t now = HeapInUse();
      if (now > base) peak = std::max(peak, now - base);
    };
    pfhost::RunOptions options;
    options.fileId = PF_FILE_PICT;
    options.inputSize = bytes.size();
    options.returnEvery = returnEvery;
    result = pfhost::RunDocument(api, file.file(), &sink, options);
    if (result.end != pfhost::RunEnd::EndBreak) state.SkipWithError(pfhost::RunEndName(result.end));
  }
  state.counters["reads"] = result.calls;
  state.counters["returns"] = result.returns;
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_StraightReadOfPenChanges(benchmark::State &state) { ReadPenChanges(state, 0); }
void BM_PagedReadOfPenChanges(benchmark::State &state) { ReadPenChanges(state, 5); }

BENCHMARK(BM_StraightReadOfPenChanges)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedReadOfPenChanges)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
