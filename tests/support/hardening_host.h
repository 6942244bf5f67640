// A host that reads a document the way a wary real host might: it takes a
// checkpoint at every pause, answers breaks and returns to earlier
// checkpoints as a script of control bytes tells it, opens the embedded
// bitmaps it is offered, and checks afterwards that the filter gave back
// every block and stayed within its bound on work. The fuzz targets and the
// hardening tests share it, so a fuzz finding replays as a test.
#ifndef PICTFILTER_TESTS_SUPPORT_HARDENING_HOST_H
#define PICTFILTER_TESTS_SUPPORT_HARDENING_HOST_H

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_quicktime.h"
#include "pictfilter/heap.h"
#include "pictfilter/kelvutil.h"

namespace hardening {

// The bound on work, in host routine calls plus host file operations, for
// one straight read of an input of `bytes` bytes. Reasons for the terms:
//  - every input byte can start at most one opcode, row flag or character,
//    and the costliest of those (a shape in one byte, its brush, pen,
//    raster operation, object, pen back and break, after a call start that
//    restores pen, mode and two colours) stays well below 64 host calls and
//    file operations;
//  - once the data has ended, what is left may still go out: the rows of
//    one bitmap (at most 65535, each with its scan line and its break, and
//    at most one end-of-data report and one refill attempt of up to four
//    file operations: 7 x 65536), or the rest of one record whose length
//    points past the end (at most 65535 missing bytes, each reported once
//    and its refill tried: 5 x 65536), or the packed rows of a pixel pattern
//    whose byte counts lie past the end, which are walked twice: once by the
//    pre-scan that measures the record and once by the read that skips them
//    (65535 rows of a two-byte count, each byte reported and its refill
//    tried: 8 x 65536 a walk); 16 x 65536 covers any of them;
//  - the section start sends a fixed set of calls (font table, header).
// What the bound rules out is work that grows with a length or count read
// from the input instead of with the input itself, such as a palette of
// 65535 entries or 65535 rows of 4094 bytes each read from nothing, every
// missing byte reported and its refill tried.
inline uint64_t WorkLimit(uint64_t bytes) { return 64 * bytes + 16 * 65536 + 1024; }

// How the control bytes at the end of an input are laid out: the last byte
// counts the control bytes before it (at most 63, and never more than the
// input holds); the first control byte chooses the host file's knobs, the
// rest are consumed one per decision, from the start again when used up:
// one per break (bit 0 the answer to an object or row break, bits 1-2 both
// set read on past the end break, bit 7 sets high bits the filter must
// ignore) and one after each read call (bits 3-4 both set: go back to the
// checkpoint bits 5-7 count back from the newest; else bit 2 set: take no
// checkpoint here).
// Knob bits: 0-1 the longest host read (any, 1, 7 or 300 bytes), 2 no 64-bit
// file operations, 3 a 1 KiB reader buffer, 4+5 together: the host refuses
// seeks, 6 the heap refuses one of the first blocks, 7 every drawing
// extension is on (the extended-drawing option at PF_EXT_ALL).
struct Plan {
  std::vector<uint8_t> document;
  uint8_t knobs = 0;
  std::vector<uint8_t> script;
};

inline Plan SplitInput(const uint8_t *data, size_t size) {
  Plan plan;
  if (size == 0) return plan;
  size_t control = std::min<size_t>(data[size - 1] & 0x3F, size - 1);
  size_t documentBytes = size - 1 - control;
  plan.document.assign(data, data + documentBytes);
  if (control > 0) {
    plan.knobs = data[documentBytes];
    plan.script.assign(data + documentBytes + 1, data + size - 1);
  }
  return plan;
}

// The inverse: a document with a control trailer.
inline std::vector<uint8_t> JoinInput(const std::vector<uint8_t> &document, uint8_t knobs,
                                      const std::vector<uint8_t> &script) {
  std::vector<uint8_t> out = document;
  size_t n = std::min<size_t>(script.size(), 62);
  out.push_back(knobs);
  out.insert(out.end(), script.begin(), script.begin() + static_cast<long>(n));
  out.push_back(static_cast<uint8_t>(n + 1));
  return out;
}

// The extended-drawing mask a plan reads with.
inline uint32_t ExtensionsOf(const Plan &plan) { return (plan.knobs & 0x80) ? PF_EXT_ALL : 0; }

struct Outcome {
  int32_t openResult = -1;
  bool started = false;
  uint64_t reads = 0;        // VwStreamRead calls, in all documents
  uint64_t returns = 0;      // returns to an earlier checkpoint
  uint64_t hostCalls = 0;    // host routine calls, in all documents
  uint64_t fileOps = 0;      // host file operations, in all documents
  uint64_t workLimit = 0;    // the bound those two must keep together
  uint64_t embedsOpened = 0; // embedded bitmaps read as their own stream, QuickTime images decoded
  uint64_t quickTimeDecoded = 0; // QuickTime images that decoded
  int64_t leakedBlocks = 0;  // heap blocks left once everything was closed
  bool callLimitHit = false; // a document was still going after its bound on read calls
  bool Exceeded() const { return hostCalls + fileOps > workLimit; }
};

// Called once when a single document has done 16 times its bound on work
// without the filter offering a break to stop at: the filter is then
// probably in a loop it does not leave. The fuzz targets and the tests stop
// the process with a message; left empty, the read goes on.
using RunawayHandler = std::function<void(int32_t fileId, uint64_t work, uint64_t limit)>;

// At most this many returns to an earlier checkpoint per document, and this
// many embedded bitmaps opened per picture: each return re-reads at most the
// whole document, so the bound on work grows by one document per return.
constexpr uint64_t kMaxReturns = 12;
constexpr uint64_t kMaxEmbeds = 4;

class ScriptedHost {
public:
  ScriptedHost(std::shared_ptr<pfhost::FilterApi> api, const Plan &plan) : api_(std::move(api)), plan_(plan) {}

  RunawayHandler onRunaway;
  // When non-zero, a document that has sent this many scan lines is read no
  // further (the next break is answered with a stop). A tiny input may
  // announce a bitmap of 65535 rows of up to 196605 bytes, all of which go
  // out once its data has ended; the fuzz targets cap that to keep up their
  // pace, as rows past the first few hundred reach no new code. It is not
  // counted as a fault.
  uint64_t maxScanLines = 0;
  // At most this many of the embedded objects a picture announces are
  // opened (the fast fuzz targets open one; the bitmap target covers the
  // rest of the rows' code).
  uint64_t maxEmbeds = kMaxEmbeds;
  // Routines counted without making an event (see Recorder::countOnly).
  std::bitset<256> countOnly;
  // When non-zero, a document whose work (host calls and file operations)
  // has passed this is read no further: the next break is answered with a
  // stop. Like maxScanLines, a pace-keeper for the fast fuzz targets (what
  // follows past the end of a short input is mostly zeros read again), not
  // a fault.
  uint64_t workCap = 0;
  // At most this many returns to an earlier checkpoint per document.
  uint64_t maxReturns = kMaxReturns;

  // Reads the plan's document as `fileId`; pictures are followed by the
  // bitmaps they announce. The outcome sums the picture and its bitmaps.
  Outcome Run(int32_t fileId) {
    Outcome out;
    int64_t liveBefore = PfHeapLiveBlocks();
    KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, (plan_.knobs & 0x08) ? 1 : 2);
    KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, ExtensionsOf(plan_));
    pfhost::MemoryFile file(plan_.document, (plan_.knobs & 0x04) == 0);
    static const uint32_t kChunks[4] = {0, 1, 7, 300};
    file.maxReadChunk = kChunks[plan_.knobs & 0x03];
    file.refuseSeeks = (plan_.knobs & 0x30) == 0x30;
    // Now and then the heap refuses one of the first blocks asked for.
    if (plan_.knobs & 0x40) PfHeapFailAt(1 + (plan_.script.empty() ? 0 : plan_.script[0] % 24));
    std::vector<std::pair<uint32_t, uint32_t>> embeds;
    RunOne(file.file(), &file.counters, fileId, plan_.document.size(), &out, &embeds);
    // The embedded bitmaps, each over its byte range of the same document.
    for (const auto &[start, length] : embeds) {
      if (out.embedsOpened >= maxEmbeds) break;
      if (quickTime_.count(start)) {
        // A QuickTime image goes to the host library's decoder: it may fail,
        // but not crash, leak or take memory its data cannot justify.
        pfhost::MemoryFile whole(plan_.document);
        pfhost::DecodedBitmap image;
        std::string error;
        out.embedsOpened++;
        out.quickTimeDecoded += pfhost::DecodeQuickTimeImage(whole.file(), start, length, &image, &error) ? 1 : 0;
        continue;
      }
      pfhost::MemoryFile whole(plan_.document);
      pfhost::RangeFile range(whole.file(), start, length);
      out.embedsOpened++;
      RunOne(range.file(), &range.counters, PF_FILE_BITMAP, std::min<uint64_t>(length, plan_.document.size()),
             &out, nullptr);
    }
    PfHeapFailAt(0);
    KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0);
    out.leakedBlocks = PfHeapLiveBlocks() - liveBefore;
    return out;
  }

private:
  int NextControl() {
    if (plan_.script.empty()) return -1;
    uint8_t c = plan_.script[cursor_ % plan_.script.size()];
    cursor_++;
    return c;
  }

  int32_t AnswerBreak(int32_t kind, uint64_t index) {
    int c = NextControl();
    if (c < 0) return kind == SO_BREAK_END ? 1 : (index % 3 == 0 ? 1 : 0);
    int32_t answer;
    if (kind == SO_BREAK_END) answer = (c & 0x06) == 0x06 ? 0 : 1; // now and then read on past the end
    else answer = c & 0x01;
    if (c & 0x80) answer |= 0x10000; // only the low 16 bits count
    return answer;
  }

  void RunOne(HostFile *hostFile, const pfhost::FileCounters *counters, int32_t fileId, uint64_t size,
              Outcome *out, std::vector<std::pair<uint32_t, uint32_t>> *embeds) {
    pfhost::Recorder recorder;
    recorder.keepEvents = false;
    recorder.formatScanLines = false;
    recorder.countOnly = countOnly;
    uint64_t returns = 0, scanLines = 0;
    bool overBudget = false, runawayReported = false, capped = false;
    // The work so far against the bound: past it, the next break is answered
    // with a stop and the read ends there.
    auto work = [&] { return recorder.callCount + counters->Total(); };
    auto budget = [&] { return (returns + 1) * WorkLimit(size); };
    recorder.breakRule = [&, this](int32_t kind, uint64_t index) {
      int32_t answer = AnswerBreak(kind, index);
      if (work() > budget()) {
        overBudget = true;
        return 1;
      }
      if ((maxScanLines && scanLines >= maxScanLines) || (workCap && work() > workCap)) {
        capped = true;
        return 1;
      }
      return answer;
    };
    auto watch = [&](const pfhost::Event &e) {
      if (e.routine == SO_SCAN_LINE) scanLines++;
      if (!runawayReported && onRunaway && work() > 16 * budget()) {
        runawayReported = true;
        onRunaway(fileId, work(), budget());
      }
    };
    recorder.onEvent = watch;
    if (embeds) {
      recorder.onEvent = [this, embeds, watch](const pfhost::Event &e) {
        watch(e);
        if (e.routine != SO_EMBED_HEADER || e.record.size() < PF_EMBED_HEADER_OFF_LENGTH + 4) return;
        uint32_t start = 0, length = 0, fileType = 0;
        std::memcpy(&start, e.record.data() + PF_EMBED_HEADER_OFF_START, 4);
        std::memcpy(&length, e.record.data() + PF_EMBED_HEADER_OFF_LENGTH, 4);
        std::memcpy(&fileType, e.record.data() + PF_EMBED_HEADER_OFF_FILE_TYPE, 4);
        if (embeds->size() >= kMaxEmbeds) return;
        embeds->emplace_back(start, length);
        if (fileType == PF_FILE_QUICKTIME) quickTime_.insert(start);
      };
    }
    {
      pfhost::Document doc(api_, hostFile, &recorder);
      if (!doc.Start()) return;
      out->started = true;
      int32_t opened = doc.Open(fileId);
      if (fileId != PF_FILE_BITMAP || embeds) out->openResult = opened;
      if (opened == PF_OPEN_OK) {
        doc.Section();
        std::vector<pfhost::Checkpoint> checkpoints;
        checkpoints.push_back(doc.Take());
        uint64_t limit = 4 * size + 140000; // the bound of the library's own driver
        bool stillGoing = true;
        for (uint64_t call = 0; call < limit; ++call) {
          uint32_t before = doc.Position();
          recorder.readCall = static_cast<uint32_t>(call + 1);
          recorder.StartCall();
          doc.Read();
          out->reads++;
          bool ended = recorder.endBreakStopped;
          bool progressed = doc.Position() != before || recorder.breaksThisCall > 0;
          int c = NextControl();
          bool goBack = c >= 0 && (c & 0x18) == 0x18 && returns < maxReturns;
          if (goBack && !overBudget && !capped) {
            size_t back = static_cast<size_t>(c >> 5) % checkpoints.size();
            doc.ReturnTo(checkpoints[checkpoints.size() - 1 - back]);
            returns++;
            continue;
          }
          if (ended || !progressed || overBudget || capped) {
            stillGoing = false;
            break;
          }
          if (c >= 0 && (c & 0x04)) continue; // no checkpoint here
          if (checkpoints.size() < 64) checkpoints.push_back(doc.Take());
          else checkpoints[static_cast<size_t>(call % 63) + 1] = doc.Take();
        }
        if (stillGoing) out->callLimitHit = true;
      }
      doc.Finish();
    }
    out->returns += returns;
    out->hostCalls += recorder.callCount;
    out->fileOps += counters->Total();
    out->workLimit += (returns + 1) * WorkLimit(size);
  }

  std::shared_ptr<pfhost::FilterApi> api_;
  const Plan &plan_;
  std::set<uint32_t> quickTime_; // starts of the embedded objects that are QuickTime images
  size_t cursor_ = 0;
};

} // namespace hardening

#endif // PICTFILTER_TESTS_SUPPORT_HARDENING_HOST_H
