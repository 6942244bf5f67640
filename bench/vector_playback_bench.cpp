// The paint core and the cairo player on a picture of mixed vector opcodes
// (rectangles, ovals, round rectangles, arcs, lines, polygons, pen sizes and
// colours, as bench/compare's vector picture): the host calls are recorded
// once, then painted onto a 1000 x 1000 page of pixels with one context
// and with the page's bands played at once.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "painter.h"
#include "pfhost.h"
#include "support/pict_builder.h"

namespace {

// Measures painting alone: a picture of 50000 shapes goes through the filter once, and its host
// calls are kept in a static list that both benchmarks replay into a new painter on each pass. The
// list is marked as built before the filter is loaded, so a failed load isn't tried again; the
// list stays empty and PaintVectors skips.
const std::vector<pfhost::Event> &VectorCalls() {
  static std::vector<pfhost::Event> events;
  static bool built = false;
  if (built) return events;
  built = true;
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 1000, 1000);
  for (int i = 0; i < 50000; ++i) {
    // Corners stay below 900 and no shape reaches more than 90 further, so everything lies within
    // the 1000 x 1000 page. For i = 100, t is 400 and l is 700.
    int t = (i * 13) % 900, l = (i * 7) % 900;
    // The mask keeps each colour component to 16 bits: at i = 2000 the red is 74000, which wraps
    // to 8464.
    b.Op(0x1A).Word((i * 37) & 0xFFFF).Word((i * 91) & 0xFFFF).Word((i * 13) & 0xFFFF);
    switch (i % 8) {
    case 0: b.Op(0x31).Rect(t, l, t + 50, l + 60); break;
    case 1: b.Op(0x51).Rect(t, l, t + 40, l + 70); break;
    case 2: b.Op(0x30).Rect(t, l, t + 30, l + 30); break;
    case 3: b.Op(0x0B).Word(12).Word(12).Op(0x41).Rect(t, l, t + 45, l + 80); break;
    case 4: b.Op(0x61).Rect(t, l, t + 60, l + 60).Word(i % 360).Word(90); break;
    // The pen size stays in force after this line, so later framed shapes are drawn 1 to 3 units
    // wide as well.
    case 5: b.Op(0x07).Word(1 + i % 3).Word(1 + i % 3).Op(0x20).Word(t).Word(l).Word(t + 70).Word(l + 25); break;
    case 6: b.Op(0x50).Rect(t, l, t + 20, l + 90); break;
    // The leading word is the polygon's size in bytes, itself included: 2 for the size, 8 for the
    // bounding box and 4 for each of three points, 22 in all.
    default: b.Op(0x71).Word(10 + 4 * 3).Rect(t, l, t + 50, l + 50).Word(t).Word(l).Word(t + 50).Word(l + 25).Word(t + 10).Word(l + 50); break;
    }
  }
  std::vector<uint8_t> bytes = b.End().bytes;
  std::string error;
  auto api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
  if (!api) return events;
  pfhost::MemoryFile file(bytes);
  pfhost::CallbackSink sink;
  sink.onCall = [](const pfhost::Event &e) { events.push_back(e); };
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  options.inputSize = bytes.size();
  pfhost::RunDocument(api, file.file(), &sink, options);
  return events;
}

void PaintVectors(benchmark::State &state, int threads) {
  const std::vector<pfhost::Event> &events = VectorCalls();
  if (events.empty()) {
    state.SkipWithError("the filter could not be loaded");
    return;
  }
  for (auto _ : state) {
    pfrender::Painter painter(
        1, [](double w, double h, std::string *) {
          return cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
        });
    // Set before the first event is replayed; 1 is the single-context run and 0 the banded one.
    painter.SetThreads(threads);
    for (const pfhost::Event &e : events) painter.OnEvent(e);
    std::string error;
    if (!painter.Finish(&error)) state.SkipWithError(error.c_str());
  }
  // An item is one recorded host call, not one shape.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}

void BM_VectorsOneContext(benchmark::State &state) { PaintVectors(state, 1); }
void BM_VectorsInBands(benchmark::State &state) { PaintVectors(state, 0); }

// Wall-clock time is used for both, since the main thread's CPU time would leave out work done on
// other threads.
BENCHMARK(BM_VectorsOneContext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorsInBands)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
