/*
 * Estimates what a render job needs and keeps the count of bytes that jobs may still reserve.
 * Reserve and Release change that count under one lock, and a release wakes the waiting jobs.
 */
#include "memory_budget.h"

#include <unistd.h>

#include <cstdio>

namespace pictconv {

uint64_t JobNeed(uint32_t width, uint32_t height, pictrender_format format) {
  // An SVG page is written as it is drawn and holds no page of pixels.
  if (format == PICTRENDER_FORMAT_SVG) return kJobWorkingSet;
  // Widened first so that the product cannot wrap at 32 bits: 40000 x 40000 pixels take
  // 6,400,000,000 bytes before the working set.
  return static_cast<uint64_t>(width) * height * 4 + kJobWorkingSet;
}

uint64_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::string ByteText(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  else
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

bool MemoryBudget::Reserve(uint64_t need, std::string *reason) {
  // Without this test such a job would wait for ever, as `left_` never exceeds the total.
  if (need > total_) {
    *reason = "needs about " + ByteText(need) + ", more than the whole memory budget of " + ByteText(total_) +
              " (--memory)";
    return false;
  }
  std::unique_lock<std::mutex> hold(lock_);
  freed_.wait(hold, [&] { return left_ >= need; });
  left_ -= need;
  return true;
}

void MemoryBudget::Release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    left_ += bytes;
  }
  // Waiters need different amounts, so all are woken and each checks its own.
  freed_.notify_all();
}

uint64_t MemoryBudget::left() {
  std::lock_guard<std::mutex> hold(lock_);
  return left_;
}

} // namespace pictconv
