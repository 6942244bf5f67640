// cairo names an SVG file's images and surfaces by numbers it counts for
// the whole process, so the same picture would come out with other names
// after other pictures. This sink renumbers them per document, in the order
// they first appear, as the bytes pass.
#ifndef PICTFILTER_RENDER_SVG_IDS_H
#define PICTFILTER_RENDER_SVG_IDS_H

#include <cstdint>
#include <map>
#include <string>

#include "png_writer.h"

namespace pfrender {

class SvgIdSink : public pfpng::Sink {
public:
  explicit SvgIdSink(pfpng::Sink *out) : out_(out) {}
  bool Write(const void *data, size_t length) override;
  // Passes on what is held back; false when a write failed.
  bool Flush();

private:
  // Rewrites `pending_` up to the last place a name could still be cut
  // short, or all of it at the end.
  bool Pass(bool all);

  pfpng::Sink *out_;
  std::string pending_;
  std::map<std::string, std::map<std::string, uint32_t>> numbers_; // prefix -> cairo's number -> ours
  bool failed_ = false;
};

} // namespace pfrender

#endif
