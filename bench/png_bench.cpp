// The PNG writer: rows of each kind to a file that throws them away.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "output_file.h"
#include "png_writer.h"

namespace {

// Measures PNG encoding speed for 1-bit grey, 8-bit palette and RGB images of 2000 x 200. The
// pixel buffer is filled once before timing, then each pass makes a new writer and sends it
// through a small sink to the output file, in the order Begin, rows from the top, Finish, Commit.
void BM_PngRows(benchmark::State &state) {
  pfpng::Format format;
  format.width = 2000;
  format.height = 200;
  switch (state.range(0)) {
  case 0: format.kind = pfpng::Kind::Grey, format.bitDepth = 1; break;
  case 1:
    format.kind = pfpng::Kind::Palette, format.bitDepth = 8;
    for (uint32_t i = 0; i < 256; ++i) format.palette.push_back(i * 0x010203u);
    break;
  default: format.kind = pfpng::Kind::Rgb; break;
  }
  size_t rowBytes = pfpng::RowBytes(format);
  std::vector<uint8_t> rows(rowBytes * format.height);
  uint32_t x = 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    // The high four bits are noise and the low ones a short repeating ramp, so the rows are
    // neither uniform nor pure noise. With x >> 24 at 0xB7 and i at 10, the byte is 0xB0 | 3 =
    // 0xB3.
    rows[i] = static_cast<uint8_t>((x >> 24) & 0xF0) | static_cast<uint8_t>(i % 7);
  }
  // One descriptor serves every pass and is closed after the loop, which keeps opening the device
  // out of the timing.
  int null = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    std::string error;
    auto out = pfout::OutputFile::FromDescriptor(null, "/dev/null", false, &error);
    struct ToOutput : pfpng::Sink {
      pfout::OutputFile *file = nullptr;
      bool Write(const void *data, size_t length) override { return file->Write(data, length); }
    } sink;
    sink.file = out.get();
    pfpng::Writer writer;
    // The test of out comes first, so Begin is not reached with a sink whose file is null.
    if (!out || !writer.Begin(&sink, format, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    for (uint32_t y = 0; y < format.height; ++y) writer.WriteRow(rows.data() + y * rowBytes, &error);
    benchmark::DoNotOptimize(writer.Finish(&error));
    out->Commit(&error);
  }
  close(null);
  // Counts the unpacked pixel bytes put in, not the compressed bytes that come out.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_PngRows)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

} // namespace
