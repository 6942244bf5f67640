#include "memory_budget.h"

#include <unistd.h>

#include <cstdio>

namespace pictconv {

uint64_t JobNeed(uint32_t width, uint32_t height, pictrender_format format) {
  uint64_t page = static_cast<uint64_t>(width) * height * 4;
  // An SVG page draws what it cannot draw as vectors into an image of the
  // page on the same grid, which cairo holds twice while it writes it.
  return (format == PICTRENDER_FORMAT_SVG ? 2 * page : page) + kJobWorkingSet;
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
  freed_.notify_all();
}

uint64_t MemoryBudget::left() {
  std::lock_guard<std::mutex> hold(lock_);
  return left_;
}

} // namespace pictconv
