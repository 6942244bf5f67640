// One document from VwAllocProc to VwFreeProc, checkpoints, and the driver
// that reads a document to its end within a bound on calls.
#include <cstring>
#include <mutex>

#include "pfhost.h"
#include "pictfilter/kelvutil.h"

namespace pfhost {

// The position is the first four bytes of the saved block; memcpy reads them without relying on
// alignment.
uint32_t Checkpoint::Position() const {
  uint32_t position = 0;
  std::memcpy(&position, save, sizeof position);
  return position;
}

// Shares ownership of the API but only borrows the file and the sink, so both must outlive the
// document.
Document::Document(std::shared_ptr<FilterApi> api, HostFile *file, HostSink *sink)
    : api_(std::move(api)), file_(file), recorder_(sink) {}

Document::~Document() { Finish(); }

// Undoes its own first step on failure, which leaves both pointers null and makes a later Finish
// do nothing.
bool Document::Start() {
  instance_ = api_->AllocProc();
  if (!instance_) return false;
  api_->LocalUp(file_, &reader_, instance_);
  if (!reader_) {
    api_->FreeProc(instance_);
    instance_ = nullptr;
    return false;
  }
  if (recorder_) recorder_->Install(*api_, instance_);
  return true;
}

// A negative value for extensions opens with the drawing option as it stands. Otherwise the option
// is changed just for the open call and then put back; the lock keeps two such changes from
// mixing.
int32_t Document::Open(int32_t fileId, int64_t extensions) {
  // Set before the open is tried, so Finish closes the stream after a refused open too.
  opened_ = true;
  if (extensions < 0) return api_->StreamOpen(reader_, fileId, 0, &info_, instance_);
  static std::mutex optionLock;
  std::lock_guard<std::mutex> hold(optionLock);
  uint32_t before = 0, size = sizeof before;
  // Only a stored value of exactly four bytes counts as set and is written back afterwards.
  bool wasSet = KvQueryOption(KV_OPTION_EXTENDED_DRAWING, &before, &size) == 0 && size == sizeof before;
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, static_cast<uint32_t>(extensions));
  int32_t result = api_->StreamOpen(reader_, fileId, 0, &info_, instance_);
  if (wasSet) KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, before);
  else KvSetOption(KV_OPTION_EXTENDED_DRAWING, nullptr, 0);
  return result;
}

void Document::Section() { api_->StreamSection(reader_, instance_); }

int32_t Document::Read() { return api_->StreamRead(reader_, instance_); }

Checkpoint Document::Take() {
  Checkpoint c;
  // StreamTell has to come before GetData, so that the copied data holds the present position.
  // ReturnTo runs the opposite pair: SetData, then StreamSeek.
  api_->StreamTell(reader_, instance_);
  api_->GetData(c.save, instance_);
  return c;
}

void Document::ReturnTo(const Checkpoint &c) {
  api_->SetData(c.save, instance_);
  api_->StreamSeek(reader_, instance_);
}

// Takes a whole checkpoint each time, so asking for the position also calls into the filter.
uint32_t Document::Position() { return Take().Position(); }

// Releases in reverse order of Start and Open. What is released is cleared, so calling it again,
// as the destructor does, is harmless.
void Document::Finish() {
  if (instance_ && reader_ && opened_) api_->StreamClose(reader_, instance_);
  opened_ = false;
  if (reader_) {
    HostFile *back = nullptr;
    api_->LocalDown(reader_, &back);
    reader_ = nullptr;
  }
  if (instance_) {
    api_->FreeProc(instance_);
    instance_ = nullptr;
  }
}

const char *RunEndName(RunEnd end) {
  switch (end) {
  case RunEnd::EndBreak: return "end";
  case RunEnd::DataEnded: return "data ended";
  case RunEnd::CallLimit: return "call limit";
  case RunEnd::OpenRefused: return "open refused";
  case RunEnd::NoMemory: return "no memory";
  }
  return "?";
}

// The three offsets are the starts 0, 512 and 640 tried by DetectFileId, each plus the 10 bytes
// that SignatureAt skips.
const char kNoPictureSignature[] = "not a picture (no QuickDraw version 1 or 2 signature at byte 10, 522 or 650)";
const char kDataEndedEarly[] = "the data ended before the picture's end opcode";

std::string RunFailureReason(const RunResult &result) {
  switch (result.end) {
  case RunEnd::EndBreak:
  case RunEnd::DataEnded: return {};
  case RunEnd::OpenRefused: return "not a picture (the filter's open answered " + std::to_string(result.openResult) + ")";
  case RunEnd::NoMemory: return "out of memory";
  case RunEnd::CallLimit: return "stopped after " + std::to_string(result.calls) + " calls without reaching the end";
  }
  return "the reading ended for no known reason";
}

RunResult RunDocument(std::shared_ptr<FilterApi> api, HostFile *file, HostSink *recorder,
                      const RunOptions &options) {
  RunResult result;
  Document doc(std::move(api), file, recorder);
  if (!doc.Start()) return result;
  result.openResult = doc.Open(options.fileId, options.extensions);
  if (result.openResult != PF_OPEN_OK) {
    result.end = RunEnd::OpenRefused;
    // The destructor of doc closes and frees what was set up.
    return result;
  }
  doc.Section();
  // Every call that goes on either moves the reader or offers a break (a row,
  // an object, a polygon chunk), and each of those costs input bytes or a row
  // of a bounded bitmap; the bound leaves room for all of them.
  uint64_t limit = options.maxCalls ? options.maxCalls : 4 * options.inputSize + 140000;
  // Holds unless the loop finds another end. Without maxCalls, an input of 1000 bytes allows
  // 144000 calls.
  result.end = RunEnd::CallLimit;
  bool paging = options.returnEvery > 0;
  // Answering 1 to each break makes a read return there, which gives many places to go back from.
  // This replaces a rule the caller may have set.
  if (paging) recorder->breakRule = [](int32_t, uint64_t) { return 1; };
  Checkpoint previous; // the checkpoint before the last call
  if (paging) previous = doc.Take();
  uint64_t fresh = 0;  // calls that read on beyond everything read before
  bool again = false;  // the call about to be made reads a stretch again
  while (result.calls < limit) {
    // With returnEvery 3, the third fresh call is made, undone and made again, then the sixth, and
    // so on. The again flag keeps the repeat from being undone in turn.
    bool goesBack = paging && !again && (fresh + 1) % options.returnEvery == 0;
    if (goesBack && options.markBeforeCall) options.markBeforeCall();
    uint32_t before = doc.Position();
    recorder->readCall = result.calls + 1;
    recorder->StartCall();
    int32_t answer = doc.Read();
    result.calls++;
    if (answer == PF_READ_NO_MEMORY) {
      result.end = RunEnd::NoMemory;
      break;
    }
    // A stop asked for by the caller is reported as EndBreak too. Tested before going back, so the
    // final call is not undone.
    if (recorder->endBreakStopped || (options.stopRequested && options.stopRequested())) {
      result.end = RunEnd::EndBreak;
      break;
    }
    bool progressed = doc.Position() != before || recorder->breaksThisCall > 0;
    // An abort ends the run only when the call achieved nothing else; one that came along with a
    // row lets reading go on.
    if (!progressed && recorder->abortsThisCall > 0) {
      result.end = RunEnd::DataEnded;
      break;
    }
    if (!progressed) {
      // Nothing moved and nothing ended: going on would repeat this call.
      result.end = RunEnd::DataEnded;
      break;
    }
    if (paging) {
      if (goesBack) {
        if (options.rewindToMark) options.rewindToMark();
        // Returns to the state before the call just made. That call stays counted in result.calls,
        // so repeats use up the limit as well.
        doc.ReturnTo(previous);
        result.returns++;
        again = true;
        continue;
      }
      again = false;
      fresh++;
      previous = doc.Take();
    }
    if (options.betweenCalls) options.betweenCalls(doc, result.calls);
  }
  doc.Finish();
  return result;
}

namespace {

// Writes *version only on a match. The size checks come before the bytes are looked at, so short
// input is simply no match.
bool SignatureAt(const std::vector<uint8_t> &bytes, size_t pictureStart, int *version) {
  size_t at = pictureStart + 10;
  if (bytes.size() >= at + 2 && bytes[at] == 0x11 && bytes[at + 1] == 0x01) {
    *version = 1;
    return true;
  }
  static const uint8_t v2[6] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
  if (bytes.size() >= at + 6 && std::memcmp(bytes.data() + at, v2, 6) == 0) {
    *version = 2;
    return true;
  }
  return false;
}

} // namespace

// Start 512 is tried first and 0 last. At 640 only version 2 counts; a version 1 match there falls
// through to the check at 0. The answer 0 means no signature was found.
int32_t DetectFileId(const std::vector<uint8_t> &bytes) {
  int version = 0;
  if (SignatureAt(bytes, 512, &version)) return version == 1 ? PF_FILE_PICT_V1 : PF_FILE_PICT_V2;
  if (SignatureAt(bytes, 640, &version) && version == 2) return PF_FILE_PICT_V2;
  if (SignatureAt(bytes, 0, &version)) return PF_FILE_PICT;
  return 0;
}

int32_t DetectFileId(HostFile *file) {
  // 656 is the farthest byte needed: start 640, 10 bytes skipped, 6 bytes of signature.
  std::vector<uint8_t> head(656);
  if (file->seek(file, PF_SEEK_SET, 0) != 0) return 0;
  uint32_t got = 0;
  if (file->read(file, head.data(), static_cast<uint32_t>(head.size()), &got) != 0) return 0;
  // A file shorter than the buffer is cut to what was read, so the padding zeros are not examined.
  head.resize(got);
  // Goes back to the beginning, so the check does not leave the file position moved.
  file->seek(file, PF_SEEK_SET, 0);
  return DetectFileId(head);
}

} // namespace pfhost
