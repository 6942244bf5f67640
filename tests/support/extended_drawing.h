// For the tests of the drawing extensions: the host's extended-drawing mask
// set for one scope and put back as it was, pictures read with a mask, and
// what the renderer paints of them.
#ifndef PICTFILTER_TESTS_SUPPORT_EXTENDED_DRAWING_H
#define PICTFILTER_TESTS_SUPPORT_EXTENDED_DRAWING_H

#include <cstdint>
#include <vector>

#include "pictfilter/kelvutil.h"
#include "support/filter_fixture.h"

// Sets the process-wide mask; the destructor restores the value before, or
// removes the option when there was none.
class ScopedExtensions {
public:
  explicit ScopedExtensions(uint32_t mask) {
    uint32_t size = sizeof prior_;
    hadPrior_ = KvQueryOption(KV_OPTION_EXTENDED_DRAWING, &prior_, &size) == 0 && size == sizeof prior_;
    KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, mask);
  }
  ~ScopedExtensions() {
    if (hadPrior_) KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, prior_);
    else KvSetOption(KV_OPTION_EXTENDED_DRAWING, nullptr, 0);
  }
  ScopedExtensions(const ScopedExtensions &) = delete;
  ScopedExtensions &operator=(const ScopedExtensions &) = delete;

private:
  uint32_t prior_ = 0;
  bool hadPrior_ = false;
};

// A picture without a file header read whole with the mask.
inline TraceRun RunWithExtensions(const std::vector<uint8_t> &bytes, uint32_t mask,
                                  int32_t fileId = PF_FILE_PICT) {
  ScopedExtensions scoped(mask);
  return RunBytes(bytes, fileId);
}

// The same read by a host that pauses at every break, so that every drawing
// opcode comes in a call of its own, after the restore of the drawing state.
inline TraceRun RunPausedWithExtensions(const std::vector<uint8_t> &bytes, uint32_t mask,
                                        int32_t fileId = PF_FILE_PICT) {
  ScopedExtensions scoped(mask);
  TraceRun run;
  run.recorder->breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(bytes);
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  return run;
}

#ifdef PF_HAVE_TOOLS
#include "support/render_probe.h"

// What the renderer paints of a picture read with the mask, at scale 1, in
// one call or pausing at every break.
inline renderprobe::Image RenderWithExtensions(const std::vector<uint8_t> &bytes, uint32_t mask,
                                               bool paused = false) {
  TraceRun run = paused ? RunPausedWithExtensions(bytes, mask) : RunWithExtensions(bytes, mask);
  return renderprobe::Paint(run.Events());
}
#endif

#endif
