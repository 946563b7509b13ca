#pragma once

// How long the senders of a crowded queue may step aside for its consumer: 20 ms, and a quarter
// of the time since the queue was made, all senders together. A consumer that waits for a CPU
// needs only moments of it (a dense history on two CPUs: some 50 ms in half a second, much of it
// at the start, hence the first 20 ms); one that is slow for another reason (a slow collector)
// then holds the senders up by at most a third of their time, and those 20 ms.
//   StepAsideBudget budget(Clock::now());
//   if (budget.allows(Clock::now())) { sleep a moment; budget.spend(how_long_it_took); }

#include <atomic>
#include <chrono>

namespace wakemark::span_export {

class StepAsideBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::rep SHARE_DIVISOR = 4;
  static constexpr Clock::duration ALLOWANCE = std::chrono::milliseconds(20);

  explicit StepAsideBudget(Clock::time_point start) noexcept : start_(start) {}

  [[nodiscard]] bool allows(Clock::time_point now) const noexcept {
    return spent_.load(std::memory_order_relaxed) <
           ALLOWANCE.count() + (now - start_).count() / SHARE_DIVISOR;
  }
  void spend(Clock::duration spent) noexcept {
    spent_.fetch_add(spent.count(), std::memory_order_relaxed);
  }

 private:
  const Clock::time_point start_;
  std::atomic<Clock::rep> spent_{0};  // in clock ticks
};

}  // namespace wakemark::span_export
