// A bitmap section read through the lean host, its rows handed on one by
// one.
#include "pfhost_stream.h"

namespace pfhost {

namespace {

class StreamSink : public LeanSink {
public:
  StreamSink(BitmapConsumer *consumer, const BitmapLimits &limits) : consumer_(consumer), limits_(limits) {
    WantOnly({SO_PALETTE_ENTRY, SO_ABORT});
    RecordsOnlyFor({});
    // A row's break answered 1 returns the call, so the driver sees a stop
    // before the filter reads another row.
    breakRule = [this](int32_t kind, uint64_t) { return kind == SO_BREAK_END || stop_ ? 1 : 0; };
  }

  // After the section start: the header and palette are in.
  bool Begin(std::string *error) {
    if (!haveBitmapHeader) {
      *error = "no bitmap header was sent";
      return false;
    }
    bitmap_.header = bitmapHeader;
    if (!AcceptBitmapHeader(bitmapHeader, limits_, error)) return false;
    if (!PixelFormOf(bitmapHeader, &bitmap_.form, error)) return false;
    bitmap_.width = bitmapHeader.width < 0 ? 0 : bitmapHeader.width;
    bitmap_.height = bitmapHeader.height < 0 ? 0 : bitmapHeader.height;
    bitmap_.bitsPerPixel = bitmapHeader.bitsPerPixel;
    bitmap_.rowBytes = ScanLineBytes();
    if (!consumer_->Begin(bitmap_, error)) return false;
    begun_ = true;
    return true;
  }

  void OnCall(const Event &e) override {
    if (e.routine == SO_ABORT && haveBitmapHeader) dataEnded_ = true;
    if (e.routine == SO_PALETTE_ENTRY && e.args.size() == 3)
      bitmap_.palette.push_back((static_cast<uint32_t>(e.args[0] & 0xFF) << 16) |
                                (static_cast<uint32_t>(e.args[1] & 0xFF) << 8) |
                                static_cast<uint32_t>(e.args[2] & 0xFF));
  }

  void OnScanLine(const uint8_t *row, size_t bytes) override {
    if (!begun_ || stop_ || rows_ >= bitmap_.height || bytes < bitmap_.rowBytes) return;
    if (dataEnded_) consumer_->DataEndsIn(rows_);
    if (!consumer_->Row(rows_, row, &error_)) failed_ = stop_ = true;
    rows_++;
    // The row the data ended in is the last: the rest would be made of
    // nothing the input holds.
    if (dataEnded_ || rows_ >= bitmap_.height) stop_ = true;
  }

  bool stopped() const { return stop_; }

  int32_t rows() const { return rows_; }
  bool failed() const { return failed_; }
  const std::string &error() const { return error_; }

private:
  BitmapConsumer *consumer_;
  BitmapLimits limits_;
  StreamedBitmap bitmap_;
  bool dataEnded_ = false;
  bool stop_ = false;
  bool begun_ = false;
  bool failed_ = false;
  int32_t rows_ = 0;
  std::string error_;
};

} // namespace

bool PixelFormOf(const BitmapHeaderRecord &h, PixelForm *form, std::string *error) {
  int32_t bits = h.bitsPerPixel;
  if (h.formatFlags == PF_BITMAP_FLAGS_ONE_BIT && bits == 1) *form = PixelForm::OneBit;
  else if (h.formatFlags == PF_BITMAP_FLAGS_INDEXED && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
    *form = PixelForm::Indexed;
  else if (h.formatFlags == PF_BITMAP_FLAGS_DIRECT && bits == 24) *form = PixelForm::Rgb;
  else {
    *error = "bitmap of format flags " + std::to_string(h.formatFlags) + " and " + std::to_string(bits) +
             " bits per pixel cannot be shown";
    return false;
  }
  return true;
}

bool StreamBitmap(std::shared_ptr<FilterApi> api, HostFile *file, BitmapConsumer *consumer, std::string *error,
                  const BitmapLimits &limits) {
  StreamSink sink(consumer, limits);
  Document doc(std::move(api), file, &sink);
  if (!doc.Start()) {
    *error = "the bitmap record: no filter instance or reader could be had";
    return false;
  }
  int32_t opened = doc.Open(PF_FILE_BITMAP);
  if (opened != PF_OPEN_OK) {
    *error = "the bitmap record: the filter's open refused it (answered " + std::to_string(opened) + ")";
    return false;
  }
  doc.Section();
  if (!sink.Begin(error)) return false;
  // Each call sends at least one row while rows are left; a call that sends
  // none and does not move has nothing more to give.
  while (!sink.stopped()) {
    uint32_t before = doc.Position();
    sink.readCall++;
    sink.StartCall();
    doc.Read();
    if (sink.endBreakStopped) break;
    if (doc.Position() == before && sink.breaksThisCall == 0) break;
  }
  doc.Finish();
  if (sink.failed()) {
    *error = sink.error();
    return false;
  }
  return consumer->End(sink.rows(), sink.abortCount, error);
}

bool StreamEmbeddedBitmap(std::shared_ptr<FilterApi> api, HostFile *picture, uint32_t start, uint32_t length,
                          BitmapConsumer *consumer, std::string *error, const BitmapLimits &limits) {
  RangeFile range(picture, start, length);
  if (!StreamBitmap(std::move(api), range.file(), consumer, error, limits)) {
    *error = "embedded object at " + std::to_string(start) + " (" + std::to_string(length) + " bytes): " + *error;
    return false;
  }
  return true;
}

} // namespace pfhost
