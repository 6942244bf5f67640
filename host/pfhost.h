// The host library: the one way host programs and tests drive the filter.
// It loads the filter by path, supplies host files and the host routines,
// records every routine call, takes checkpoints and runs whole documents.
#ifndef PICTFILTER_HOST_PFHOST_H
#define PICTFILTER_HOST_PFHOST_H

#include <cstdint>
#include <cstdio>
#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictfilter/pictfilter.h"

namespace pfhost {

// ---------------------------------------------------------------------------
// The loaded filter
// ---------------------------------------------------------------------------

// The host version this library announces to VwGetRtns.
constexpr int32_t kHostVersion = 30;

// The reader buffer (option 112, in KiB) that this project's hosts ask the
// filter for: large enough that refills are rare, small enough to stay in
// the cache. The host library itself leaves the option as the process set it.
constexpr uint32_t kPreferredReaderBufferKib = 64;

struct FilterApi {
  void *library = nullptr; // dlopen handle
  std::string path;
  FilterRoutineTable table{};
  VwStreamOpenFn StreamOpen = nullptr;
  VwStreamSectionFn StreamSection = nullptr;
  VwStreamReadFn StreamRead = nullptr;
  VwStreamTellFn StreamTell = nullptr;
  VwStreamSeekFn StreamSeek = nullptr;
  VwGetInfoFn GetInfo = nullptr;
  VwGetDataFn GetData = nullptr;
  VwSetDataFn SetData = nullptr;
  VwLocalUpFn LocalUp = nullptr;
  VwLocalDownFn LocalDown = nullptr;
  VwAllocProcFn AllocProc = nullptr;
  VwFreeProcFn FreeProc = nullptr;
  VwSetUserFn SetUser = nullptr;
  VwSetSoRtnFn SetSoRtn = nullptr;
  VwStreamCloseFn StreamClose = nullptr;
  PfRoutine Dummy = nullptr;
  ~FilterApi();
};

// Loads the filter library at `path`, fetches VwGetRtns by name and fills the
// entry points from the table it returns. Null with a message on failure.
std::shared_ptr<FilterApi> LoadFilter(const std::string &path, std::string *error,
                                      int32_t hostVersion = kHostVersion);

// Fills the entry points from a VwGetRtns that is linked into the program
// itself (the fuzz targets link the filter statically to see its coverage).
// Null with a message when the table it fills is not usable.
std::shared_ptr<FilterApi> BindFilter(VwGetRtnsFn getRtns, std::string *error,
                                      int32_t hostVersion = kHostVersion);

// Where the filter library is looked for, by absolute paths only (never
// against the working folder): $PICTFILTER_LIBRARY, unless the process is
// setuid or setgid; then beside the library holding the host library's code;
// the library folder of the prefix the running program is installed in
// (bin/../lib/...); beside the program, as in the build folder; last, the
// library folder this build installs into. When none holds it, the last
// place, whose failed load then says so.
std::string DefaultFilterPath();
// The same search for another library of this project, with `envVar` for
// the override and `fileName` (relative to a library folder) for the name
// looked for; empty when no place holds it.
std::string FindOwnLibrary(const char *envVar, const std::string &fileName);

// ---------------------------------------------------------------------------
// Host files
// ---------------------------------------------------------------------------

// Counts of the operations the filter called on a host file.
struct FileCounters {
  uint64_t reads = 0, seeks = 0, tells = 0, queries = 0, seek64s = 0, tell64s = 0;
  uint64_t Total() const { return reads + seeks + tells + queries + seek64s + tell64s; }
};

// A host file over a memory buffer, with knobs for tests.
struct MemoryFile {
  HostFile ops; // must stay the first member
  std::vector<uint8_t> data;
  uint64_t position = 0;
  FileCounters counters;
  uint32_t maxReadChunk = 0; // 0: reads are never short
  bool refuseSeeks = false;
  bool refuseTells = false;
  int32_t queryAnswer = 0; // answer to query 24; 0 lets the filter use the 64-bit words

  explicit MemoryFile(std::vector<uint8_t> bytes, bool with64BitOps = true);
  HostFile *file() { return &ops; }
  void Remove64BitOps(); // null words 7 and 8
};

// A host file over a file on disk, with the 64-bit operations.
struct DiskFile {
  HostFile ops; // must stay the first member
  int fd = -1;
  FileCounters counters;

  // Null with a message (naming the path) when the file cannot be opened.
  static std::unique_ptr<DiskFile> Open(const std::string &path, std::string *error);
  ~DiskFile();
  HostFile *file() { return &ops; }
  uint64_t Size() const;
};

// A host file over the byte range [start, start + length) of another host
// file; positions are relative to the range.
struct RangeFile {
  HostFile ops; // must stay the first member
  HostFile *base = nullptr;
  uint64_t start = 0;
  uint64_t length = 0;
  uint64_t position = 0;
  FileCounters counters;

  RangeFile(HostFile *baseFile, uint64_t rangeStart, uint64_t rangeLength);
  HostFile *file() { return &ops; }
};

// Reads the whole of a file into memory; false with a message naming it.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// ---------------------------------------------------------------------------
// Recording the host routine calls
// ---------------------------------------------------------------------------

// One field of a call as printed: a name (empty for positional arguments)
// and a value in one of a few styles.
enum class FieldStyle { Integer, Color, Hex, String, Bytes, Nested };
struct Field {
  std::string name;
  FieldStyle style = FieldStyle::Integer;
  int64_t value = 0;
  std::string text; // String, Bytes (hex digits) and Nested (pre-formatted)
};

struct Event {
  int32_t routine = 0;        // routine ID
  std::string name;           // "SoDrawAttr"
  std::vector<int64_t> args;  // the integer arguments before the user words
  int32_t code = 0;           // SoDrawObject / SoDrawAttr: the drawing code
  std::string codeName;       // "DrawAttrPen"
  std::vector<uint8_t> record; // the record behind the pointer argument, copied
  std::string text;           // the font name of SoFontTableEntry
  int32_t answer = 0;         // SoBreak's answer; SoPatternBitmap's handle
  std::vector<Field> fields;  // the record's fields, for printing
  uint64_t sequence = 0;      // 0-based order of the call in the document
  uint32_t readCall = 0;      // which VwStreamRead (0: before the first)

  // The record read as 32-bit integers (for fixed-layout records).
  int32_t RecordInt(size_t index) const;
  // One text line: routine name, arguments, record, "-> answer" for breaks.
  std::string Line() const;
  // The same as one JSON object.
  std::string Json() const;
  // The line a trace prints for the call: Line() or Json(), a scan line by
  // its length alone when `rowsAsLength` is set.
  std::string TraceLine(bool json, bool rowsAsLength) const;
};

// A string as a JSON string literal: quotes and backslashes escaped, control
// bytes and bytes from 0x7F up as \u00XX, so it always prints as one line.
std::string JsonQuoted(const std::string &text);

// Name of a routine ID or a drawing code, as the interface names them.
std::string RoutineName(int32_t routine);
std::string DrawingCodeName(int32_t code);

// What the document driver needs of whoever receives the host routine
// calls: the routines installed, the breaks answered, and a few counts.
class HostSink {
public:
  virtual ~HostSink() = default;
  // Installs every host routine the filter calls and the user words.
  virtual void Install(const FilterApi &api, PictInstance *instance) = 0;

  // Break answers: the script is consumed first, one answer per break, then
  // the rule (default: 1 for kind 2, else 0).
  std::vector<int32_t> breakScript;
  std::function<int32_t(int32_t kind, uint64_t breakIndex)> breakRule;

  uint64_t callCount = 0;
  uint64_t abortCount = 0;
  uint64_t breakCount = 0;
  uint32_t readCall = 0; // set by the driver before each VwStreamRead

  // Per VwStreamRead: what the call did that the driver looks at.
  bool endBreakStopped = false; // a break 2 answered non-zero
  uint64_t breaksThisCall = 0;
  uint64_t abortsThisCall = 0;
  void StartCall();

  // The answer to a break of `kind`, counted.
  int32_t AnswerBreak(int32_t kind);
  void CountAbort() {
    abortCount++;
    abortsThisCall++;
  }
};

// Records every call as an Event with printable fields: the host of the
// trace and of the tests.
class Recorder : public HostSink {
public:
  Recorder();
  ~Recorder() override;
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  void Install(const FilterApi &api, PictInstance *instance) override;

  // What is kept. With keepEvents off, only counts and the callback run.
  bool keepEvents = true;
  // With formatScanLines off, a scan line is still copied (so its whole
  // announced length is read) but not turned into printable fields: a
  // cheaper host for long runs over large bitmaps.
  bool formatScanLines = true;
  std::function<void(const Event &)> onEvent;
  // The routines (by ID; SoAbort, SoPaletteEntry and SoTextChar) that are
  // counted (callCount, and abortCount and abortsThisCall for SoAbort) but
  // make no event: a host that only needs to know the data ended, or how
  // many entries came, is spared the cost of each of the many calls a short
  // input can bring.
  std::bitset<256> countOnly;

  std::vector<Event> events;

  // Pattern bitmaps handed out by SoPatternBitmap; handle h is patterns[h-1].
  std::vector<PatternBitmapRecord> patterns;

  // The latest bitmap header: fixes the length of each scan line.
  BitmapHeaderRecord bitmapHeader{};
  bool haveBitmapHeader = false;
  size_t ScanLineBytes() const;

  std::vector<std::string> Lines() const;

  // Entry from the routine trampolines.
  void Deliver(Event &&event);
  void CountOnly(int32_t routine);
  // A scan line that nothing keeps: the one event reused for every row.
  Event &ScanLineScratch();
  void DeliverTransient(Event &event);
  uint32_t id() const { return id_; }

private:
  uint32_t id_;
  uint64_t sequence_ = 0;
  Event scanLine_;
};

// A host that formats nothing and takes no lock: each call reaches it as a
// bare Event (routine, arguments, drawing code, record, font name, break
// answer; no names and no printable fields), one Event reused for every
// call, and each scan line as a pointer to the filter's row. The instance's
// user words carry the sink's own address. For hosts that act on the calls
// (painting, decoding, counting); the trace uses the Recorder.
class LeanSink : public HostSink {
public:
  LeanSink(const LeanSink &) = delete;
  LeanSink &operator=(const LeanSink &) = delete;

  void Install(const FilterApi &api, PictInstance *instance) override;

  // Every call but the scan lines. The event and its vectors are valid
  // during the call only.
  virtual void OnCall(const Event &) {}
  // A scan line: the row's bytes, as many as the bitmap header announces.
  virtual void OnScanLine(const uint8_t *, size_t) {}

  // Which calls reach OnCall (every one unless narrowed), and which bring
  // their record along: a sink that counts passes over the rest at the cost
  // of a test. Breaks are answered, aborts counted, pattern handles handed
  // out and bitmap headers kept whether or not they are wanted.
  void WantOnly(std::initializer_list<int32_t> routines);
  void RecordsOnlyFor(std::initializer_list<int32_t> routines);
  bool Wants(int32_t routine) const { return Known(routine) ? wanted_[routine] : true; }
  bool WantsRecord(int32_t routine) const { return Known(routine) ? recordsWanted_[routine] : true; }

  // Pattern bitmaps handed out by SoPatternBitmap; handle h is patterns[h-1].
  std::vector<PatternBitmapRecord> patterns;
  // The latest bitmap header: fixes the length of each scan line.
  BitmapHeaderRecord bitmapHeader{};
  bool haveBitmapHeader = false;
  size_t ScanLineBytes() const;

  // Entry from the routine trampolines: the event to fill for the next call.
  Event &Scratch();
  void Deliver();

private:
  static constexpr int32_t kRoutineSlots = 160;
  static bool Known(int32_t routine) { return routine >= 0 && routine < kRoutineSlots; }
  Event scratch_;
  bool wanted_[kRoutineSlots];
  bool recordsWanted_[kRoutineSlots];

public:
  LeanSink();
};

// A lean sink that hands each call to a function.
class CallbackSink : public LeanSink {
public:
  std::function<void(const Event &)> onCall;
  std::function<void(const uint8_t *, size_t)> onScanLine;
  void OnCall(const Event &e) override {
    if (onCall) onCall(e);
  }
  void OnScanLine(const uint8_t *row, size_t bytes) override {
    if (onScanLine) onScanLine(row, bytes);
  }
};

// The scan-line length a bitmap header announces; 0 for a header that
// announces none or more than 1 MiB.
size_t ScanLineBytesOf(const BitmapHeaderRecord &header);

// ---------------------------------------------------------------------------
// Documents, checkpoints and the driver
// ---------------------------------------------------------------------------

struct Checkpoint {
  uint8_t save[PF_SAVE_BLOCK_SIZE] = {};
  uint32_t Position() const; // savedPosition
};

class Document {
public:
  Document(std::shared_ptr<FilterApi> api, HostFile *file, HostSink *sink);
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  // VwAllocProc, VwLocalUp, the routines and the user words. False when the
  // instance or the reader could not be had (everything taken is given back).
  bool Start();
  // Opens the stream. With `extensions` at 0 or above, the stream is opened
  // with that drawing-extension mask whatever the process has set (the
  // option is process-wide and read at the open, so such opens take turns
  // and put the process's value back).
  int32_t Open(int32_t fileId, int64_t extensions = -1);
  void Section();
  int32_t Read(); // VwStreamRead's answer: 0, or PF_READ_NO_MEMORY
  Checkpoint Take();                  // VwStreamTell, then VwGetData
  void ReturnTo(const Checkpoint &c); // VwSetData, then VwStreamSeek
  uint32_t Position();                // the reader position, through VwStreamTell
  // VwStreamClose (once opened), VwLocalDown, VwFreeProc; safe to repeat.
  void Finish();

  PictInstance *instance() const { return instance_; }
  ReaderHandle reader() const { return reader_; }
  const FileInfoRecord &info() const { return info_; }
  FilterApi &api() const { return *api_; }

private:
  std::shared_ptr<FilterApi> api_;
  HostFile *file_;
  HostSink *recorder_;
  PictInstance *instance_ = nullptr;
  ReaderHandle reader_ = nullptr;
  FileInfoRecord info_{};
  bool opened_ = false;
};

enum class RunEnd {
  EndBreak,    // a break 2 answered non-zero
  DataEnded,   // a call made no progress and reported the end of the data
  CallLimit,   // the bound on calls was reached
  OpenRefused, // VwStreamOpen answered 9 or 10
  NoMemory     // no instance or no reader, or a read ran out of memory
};
const char *RunEndName(RunEnd end);

struct RunOptions {
  int32_t fileId = PF_FILE_PICT;
  // The drawing-extension mask to open with; -1 reads as the process set it.
  int64_t extensions = -1;
  // Bound on VwStreamRead calls; 0 picks one proportional to the input size.
  uint64_t maxCalls = 0;
  uint64_t inputSize = 0; // for the bound; 0 = unknown
  // Called after each VwStreamRead that did not end the document, with the
  // 1-based number of that call; may take checkpoints and return to them.
  std::function<void(Document &, uint32_t call)> betweenCalls;
  // Asked after each VwStreamRead: true ends the document there, as an end
  // break answered non-zero does (a host that cannot take more output).
  std::function<bool()> stopRequested;

  // A paging host: with returnEvery N above 0, every break is answered 1, a
  // checkpoint is taken after every call, and after every N calls of new
  // reading the document goes back to the checkpoint before the last one
  // and reads on. The host is told before a call that it will read again
  // (markBeforeCall, to keep what it has drawn so far) and when it goes back
  // over that call (rewindToMark, to drop what the call drew); everything
  // else it was sent it keeps, as a host does.
  uint32_t returnEvery = 0;
  std::function<void()> markBeforeCall;
  std::function<void()> rewindToMark;
};

struct RunResult {
  RunEnd end = RunEnd::NoMemory;
  int32_t openResult = -1;
  uint32_t calls = 0;
  uint32_t returns = 0; // returns to a checkpoint of a paging host
};

// Why a run did not go through as a whole document, worded once for every
// host: "not a picture (the filter's open answered 9)", "out of memory",
// "stopped after N calls without reaching the end". Empty for a run that
// reached its end or the end of its data.
std::string RunFailureReason(const RunResult &result);
// Bytes that carry no picture signature where a picture's file type has it.
extern const char kNoPictureSignature[];
// Data that ends before the picture's end opcode (read as far as it goes).
extern const char kDataEndedEarly[];

// Runs a document from VwAllocProc to VwFreeProc.
RunResult RunDocument(std::shared_ptr<FilterApi> api, HostFile *file, HostSink *recorder,
                      const RunOptions &options);

// The file ID a picture's bytes call for: a version 1 or 2 signature behind
// a 512-byte header (1510 or 1506), behind a further 128-byte prefix (1506),
// or with no header (5004); 0 when none fits.
int32_t DetectFileId(const std::vector<uint8_t> &bytes);
int32_t DetectFileId(HostFile *file);

// A trace: the document read straight through, one line per host routine
// call (Event::Line, or Event::Json with `json`, each ending in a newline)
// handed over as it is made; with `noRows` a scan line shows its length
// only. Every break but the end of the document is answered 0. This is the
// one trace writer: every program that prints a trace prints through it.
struct TraceOptions {
  int32_t fileId = PF_FILE_PICT;
  uint64_t inputSize = 0;
  bool json = false;
  bool noRows = false;
  // The drawing-extension mask to read with; -1 reads as the process set it.
  int64_t extensions = -1;
};
// Receives each line; false when it could not be taken, after which
// nothing more is written and the document ends at the next break
// (*writeFailed, when given, is then true).
using TraceLineWriter = std::function<bool(const char *data, size_t size)>;
RunResult WriteTrace(std::shared_ptr<FilterApi> api, HostFile *file, const TraceOptions &options,
                     const TraceLineWriter &write, bool *writeFailed = nullptr);
// The same into `out`; *writeErrno holds the error of a write that failed
// (0 when none did).
RunResult WriteTrace(std::shared_ptr<FilterApi> api, HostFile *file, const TraceOptions &options, std::FILE *out,
                     int *writeErrno);

} // namespace pfhost

#endif // PICTFILTER_HOST_PFHOST_H
