/*
 * Gathers SVG bytes in `pending_` and passes them on with the numbers behind image and surface
 * names replaced by a count from 1. Write runs Pass once enough bytes are in hand, and Pass keeps
 * back a tail so that a name split between two writes is seen whole. The caller must end with
 * Flush, or that tail stays behind.
 */
#include "svg_ids.h"

#include <cstring>

namespace pfrender {

namespace {

// The names cairo numbers by process, each behind id=" or #.
constexpr const char *kPrefixes[] = {"image", "surface"};
// Longer than any marker, prefix and number together.
constexpr size_t kLongestName = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool SvgIdSink::Write(const void *data, size_t length) {
  if (failed_) return false;
  pending_.append(static_cast<const char *>(data), length);
  // Waiting for 160 bytes also keeps the n - kLongestName in Pass from going below zero.
  return pending_.size() < 4 * kLongestName || Pass(false);
}

bool SvgIdSink::Flush() { return !failed_ && Pass(true); }

bool SvgIdSink::Pass(bool all) {
  std::string out;
  out.reserve(pending_.size());
  size_t i = 0, n = pending_.size();
  // Without the end in hand, the last bytes wait for what follows them.
  size_t limit = all ? n : n - kLongestName;
  while (i < limit) {
    size_t mark = 0;
    if (pending_.compare(i, 4, "id=\"") == 0) mark = 4;
    else if (pending_[i] == '#') mark = 1;
    if (mark) {
      size_t at = i + mark;
      bool renamed = false;
      for (const char *prefix : kPrefixes) {
        size_t len = std::strlen(prefix);
        if (pending_.compare(at, len, prefix) != 0) continue;
        size_t digits = at + len;
        while (digits < n && IsDigit(pending_[digits])) digits++;
        if (digits == at + len || (digits == n && !all)) break;
        auto &known = numbers_[prefix];
        // emplace leaves a known number as it is, so references keep matching their definition:
        // image7, image9, image7 become image1, image2, image1. The two prefixes count separately.
        auto found = known.emplace(pending_.substr(at + len, digits - at - len), static_cast<uint32_t>(known.size() + 1));
        out.append(pending_, i, at - i);
        out += prefix;
        out += std::to_string(found.first->second);
        i = digits;
        renamed = true;
        break;
      }
      if (renamed) continue;
    }
    out += pending_[i++];
  }
  pending_.erase(0, i);
  if (!out.empty() && !out_->Write(out.data(), out.size())) failed_ = true;
  if (all && !pending_.empty() && !failed_) {
    if (!out_->Write(pending_.data(), pending_.size())) failed_ = true;
    pending_.clear();
  }
  return !failed_;
}

} // namespace pfrender
