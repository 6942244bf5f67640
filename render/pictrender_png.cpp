// The C interface's embedded images as PNG (pictrender_embedded_png).
#include <cstdint>
#include <string>

#include "document.h"
#include "embedded_png.h"
#include "outcome.h"
#include "pfhost_quicktime.h"
#include "pictfilter/pictrender.h"

namespace {

// Sends one embedded image of a picture as PNG to a C write callback. The entry point looks the
// object up, opens a handle on the picture, then passes either a decoded QuickTime image or a
// streamed bitmap through the sink, which turns a nonzero return from the callback into a lasting
// failure. The sink's failed state and the tooLarge and overBudget flags are read after decoding
// to choose the status the caller gets.
class CallbackSink : public pfpng::Sink {
public:
  CallbackSink(pictrender_write_func write, void *closure) : write_(write), closure_(closure) {}
  bool Write(const void *data, size_t length) override {
    // After one failure the callback is not called again. A zero length skips the callback and
    // counts as success.
    if (failed_) return false;
    if (length && write_(closure_, static_cast<const uint8_t *>(data), length) != 0) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }

private:
  pictrender_write_func write_;
  void *closure_;
  bool failed_ = false;
};

} // namespace

extern "C" {

pictrender_status pictrender_embedded_png(pictrender_document *document, size_t n, pictrender_embedded_info *info,
                                          uint32_t *width, uint32_t *height, pictrender_write_func write,
                                          pictrender_restart_func restart, void *closure) {
  if (!document || !write) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_status status = PICTRENDER_OK;
  const pfhost::EmbeddedObject *found = pfrender::EmbeddedAt(document, n, info, &status);
  if (!found) return status;
  const pfhost::EmbeddedObject &object = *found;
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!document->source(&opened, &failure)) return pfrender::Fail(document, PICTRENDER_ERROR_IO, failure);
  pfhost::BitmapLimits limits;
  limits.maxPixels = document->options.max_pixels;
  bool tooLarge = false, overBudget = false;
  limits.tooLarge = &tooLarge;
  const uint64_t budget = document->options.memory_budget;
  // A budget of 0 means no limit. With a budget of 1000, a request for 1000 bytes passes and one
  // for 1001 sets overBudget, which outlives the decoding call and selects the status below.
  limits.reserve = [budget, &overBudget](uint64_t bytes, std::string *error) {
    if (budget == 0 || bytes <= budget) return true;
    overBudget = true;
    *error = pfrender::OverBudget(budget, "decoding it", static_cast<double>(bytes));
    return false;
  };
  CallbackSink sink(write, closure);
  int32_t w = 0, h = 0;
  bool ok;
  if (object.IsQuickTime()) {
    pfhost::DecodedBitmap image;
    ok = pfhost::DecodeQuickTimeImage(opened.file, object.start, object.length, &image, &failure, limits) &&
         pfpng::WriteDecodedPng(image, &sink, &failure);
    w = image.width;
    h = image.height;
  } else {
    // Without a way back, every bitmap is written with alpha at once.
    auto again = [&sink, restart, closure] {
      if (restart(closure) == 0) return true;
      // A refused restart is recorded as a sink failure, so the caller gets the write error and
      // not the picture error.
      sink.Fail();
      return false;
    };
    ok = restart ? pfpng::WriteEmbeddedBitmapPng(document->api, opened.file, object.start, object.length, &sink,
                                                 again, limits, &w, &h, &failure)
                 : [&] {
                     pfpng::BitmapPng rgba(&sink, true);
                     bool done = pfhost::StreamEmbeddedBitmap(document->api, opened.file, object.start,
                                                              object.length, &rgba, &failure, limits);
                     w = rgba.width();
                     h = rgba.height();
                     return done;
                   }();
  }
  // The sizes are stored before the result is checked, so a failed call sets them too; a negative
  // size becomes 0 instead of wrapping to a huge unsigned value.
  if (width) *width = w > 0 ? static_cast<uint32_t>(w) : 0;
  if (height) *height = h > 0 ? static_cast<uint32_t>(h) : 0;
  if (!ok) {
    // The order decides when several flags are set: a callback failure outranks a limit, and a
    // limit outranks the general picture error.
    pictrender_status why = sink.failed()            ? PICTRENDER_ERROR_WRITE
                            : tooLarge || overBudget ? PICTRENDER_ERROR_TOO_LARGE
                                                     : PICTRENDER_ERROR_PICTURE;
    return pfrender::Fail(document, why, document->name + ": embedded object " + std::to_string(n) + ": " + failure);
  }
  return PICTRENDER_OK;
}

} // extern "C"
