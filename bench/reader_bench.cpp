// The reader's hot path and a whole picture read through the loaded filter.
#include <benchmark/benchmark.h>

#include <memory>

#include "interface/instance.h"
#include "pfhost.h"
#include "reader/reader.h"
#include "support/pict_builder.h"

namespace {

// Because 13 is odd, the pattern runs through all 256 byte values before it repeats; index 20
// gives 260, stored as 4.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  return bytes;
}

// Calls the reader directly, with no filter library loaded and no document opened. Each iteration
// reads exactly as many bytes as the file holds, so it never asks for one past the end.
void BM_ReadByte(benchmark::State &state) {
  pfhost::MemoryFile file(Bytes(static_cast<size_t>(state.range(0))));
  PictInstance *inst = VwAllocProc();
  ReaderHandle reader = nullptr;
  VwLocalUp(file.file(), &reader, inst);
  // ReadByte is handed only the instance, so the reader must be attached here before the loop.
  inst->state.reader = reader;
  for (auto _ : state) {
    // Without this rewind, every iteration after the first would start at the end of the file.
    SeekReader(reader, 0, PF_SEEK_SET);
    uint32_t sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i) sum += ReadByte(inst);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  VwLocalDown(reader, nullptr);
  VwFreeProc(inst);
}
BENCHMARK(BM_ReadByte)->Arg(1 << 16)->Arg(1 << 20);

// A version 2 picture of n filled rectangles with colour changes between them.
std::vector<uint8_t> ShapesPicture(int n) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  for (int i = 0; i < n; ++i) {
    b.Op(0x1A).Word(i * 37).Word(i * 91).Word(i * 13);
    // Top stays below 900 and left below 800, so the largest bottom is 949 and the largest right
    // 859, inside the 1000 by 1000 frame.
    b.Op(0x31).Rect(i % 900, i % 800, i % 900 + 50, i % 800 + 60);
  }
  return b.End().bytes;
}

// The filter is loaded and the picture built once; each iteration times a full RunDocument with a
// new file and recorder.
void BM_ReadPicture(benchmark::State &state) {
  std::string error;
  auto api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
  if (!api) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> bytes = ShapesPicture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pfhost::MemoryFile file(bytes);
    pfhost::Recorder recorder;
    recorder.keepEvents = false;
    pfhost::RunOptions options;
    options.fileId = PF_FILE_PICT;
    options.inputSize = bytes.size();
    auto result = pfhost::RunDocument(api, file.file(), &recorder, options);
    benchmark::DoNotOptimize(result.calls);
    // Overwritten on each pass, so it reports the calls of one read, not a total.
    state.counters["host_calls"] = static_cast<double>(recorder.callCount);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadPicture)->Arg(1000)->Arg(20000);

} // namespace
