// A recorder may count some routines without making events of them; the
// counts a driver relies on stay those of a full recording.
#include <gtest/gtest.h>

#include "support/filter_fixture.h"
#include "support/raster_support.h"

namespace {

struct Counts {
  uint64_t calls = 0, aborts = 0, events = 0, routineEvents = 0;
  pfhost::RunEnd end = pfhost::RunEnd::NoMemory;
};

Counts Record(const std::vector<uint8_t> &bytes, int32_t fileId, int32_t routine, bool countOnly) {
  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  recorder.keepEvents = false;
  if (countOnly) recorder.countOnly.set(static_cast<size_t>(routine));
  Counts c;
  recorder.onEvent = [&](const pfhost::Event &e) {
    c.events++;
    c.routineEvents += e.routine == routine;
  };
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  c.end = pfhost::RunDocument(Filter(), file.file(), &recorder, options).end;
  c.calls = recorder.callCount;
  c.aborts = recorder.abortCount;
  return c;
}

TEST(RecorderCountOnly, CountsWithoutEvents) {
  // A picture cut short inside a polygon: many end-of-data reports.
  PictBuilder cut = PictBuilder::Picture(2);
  cut.Op(0x70).Word(2000).Rect(0, 0, 10, 10);
  // A bitmap record with a 16-entry table.
  raster::PixMapRecord r;
  r.rowBytes = 2;
  r.bottom = 1;
  r.right = 2;
  for (int i = 0; i < 16; ++i) r.table.push_back({static_cast<uint16_t>(i * 4000), 0, 0});
  PictBuilder bitmap = raster::Version2Stream();
  r.AppendTo(bitmap);
  bitmap.Bytes({1, 2});
  // Text: one character event per character.
  PictBuilder text = PictBuilder::Picture(2);
  text.Op(0x28).Word(10).Word(10).Byte(5).Bytes({'h', 'e', 'l', 'l', 'o'});

  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t fileId;
    int32_t routine;
  };
  for (const Case &c : std::vector<Case>{{"aborts", cut.bytes, PF_FILE_PICT, SO_ABORT},
                                         {"palette", bitmap.bytes, PF_FILE_BITMAP, SO_PALETTE_ENTRY},
                                         {"characters", text.End().bytes, PF_FILE_PICT, SO_TEXT_CHAR}}) {
    SCOPED_TRACE(c.name);
    Counts full = Record(c.bytes, c.fileId, c.routine, false);
    Counts counted = Record(c.bytes, c.fileId, c.routine, true);
    ASSERT_GT(full.routineEvents, 1u);
    EXPECT_EQ(counted.routineEvents, 0u);
    EXPECT_EQ(counted.calls, full.calls);
    EXPECT_EQ(counted.aborts, full.aborts);
    EXPECT_EQ(counted.events, full.events - full.routineEvents);
    EXPECT_EQ(counted.end, full.end);
  }
}

} // namespace
