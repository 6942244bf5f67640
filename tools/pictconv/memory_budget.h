// One memory budget shared by the jobs of a batch: each job reserves what
// it needs before it renders and gives it back when it ends. A job that
// needs more than is left waits for the others; one that needs more than
// the whole budget could never run and is refused.
#ifndef PICTFILTER_TOOLS_PICTCONV_MEMORY_BUDGET_H
#define PICTFILTER_TOOLS_PICTCONV_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "pictfilter/pictrender.h"

namespace pictconv {

// What a render is thought to hold besides its page: the filter, cairo's
// working copies, embedded images being decoded.
constexpr uint64_t kJobWorkingSet = uint64_t{256} << 20;

// A page of width x height pixels, four bytes each, and the working set;
// for SVG, written as it is drawn, the working set alone.
uint64_t JobNeed(uint32_t width, uint32_t height, pictrender_format format = PICTRENDER_FORMAT_PNG);

// The physical memory of the machine (the default budget), or 0 when it
// cannot be told.
uint64_t PhysicalMemory();

// "512 MiB", "1.5 GiB": a byte count for messages.
std::string ByteText(uint64_t bytes);

class MemoryBudget {
public:
  explicit MemoryBudget(uint64_t total) : total_(total), left_(total) {}
  uint64_t total() const { return total_; }
  // Waits until `need` bytes are left and takes them. False at once, with
  // the reason, when `need` is above the whole budget.
  bool Reserve(uint64_t need, std::string *reason);
  void Release(uint64_t bytes);
  uint64_t left();

private:
  std::mutex lock_;
  std::condition_variable freed_;
  const uint64_t total_;
  uint64_t left_;
};

// A reservation given back when it goes out of scope.
class Reservation {
public:
  Reservation() = default;
  Reservation(MemoryBudget *budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  ~Reservation() {
    if (budget_) budget_->Release(bytes_);
  }
  Reservation(Reservation &&other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
  Reservation &operator=(Reservation &&other) noexcept {
    if (this != &other) {
      if (budget_) budget_->Release(bytes_);
      budget_ = other.budget_;
      bytes_ = other.bytes_;
      other.budget_ = nullptr;
    }
    return *this;
  }
  uint64_t bytes() const { return bytes_; }

private:
  MemoryBudget *budget_ = nullptr;
  uint64_t bytes_ = 0;
};

} // namespace pictconv

#endif
