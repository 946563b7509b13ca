#pragma once

// When the batch worker wakes: at its ticks, which come every scheduled delay from the
// processor's start, and in between when the next batch should be full at the pace that spans
// have lately come. A value type driven by the worker with the times it sees.
//   WorkerSchedule schedule(start, delay, batch_size);
//   if (schedule.tick_due(now)) { ...take the queue, export...; schedule.tick_done(taken_at); }
//   schedule.taken(now, messages);  alarm.expires_at(schedule.wake_time(now, room_in_buffer));

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>

namespace wakemark::span_export {

class WorkerSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // The tick at the start would find nothing to export: the first tick is one period later.
  WorkerSchedule(Clock::time_point start, Clock::duration period, std::size_t batch_size)
      : start_(start),
        period_(period),
        batch_size_(batch_size),
        next_tick_(start + period),
        last_taken_at_(start) {}

  [[nodiscard]] bool tick_due(Clock::time_point now) const { return now >= next_tick_; }
  [[nodiscard]] Clock::time_point next_tick() const { return next_tick_; }

  // The tick taken at `taken_at` has been handled. The next one is the first on the period
  // after it: ticks missed while that export ran come once, at once, not as a burst.
  void tick_done(Clock::time_point taken_at) {
    const auto periods = (taken_at - start_) / period_;
    next_tick_ = start_ + (periods + 1) * period_;
  }

  // `count` messages were taken at `now` (0: the queue was empty).
  void taken(Clock::time_point now, std::size_t count) {
    if (count == 0) {
      // Nothing for two batches' time: the flow has stopped, and the worker sleeps to the tick.
      if (pace_ != Clock::duration::zero() &&
          now - last_taken_at_ > times(pace_, 2 * batch_size_)) {
        pace_ = Clock::duration::zero();
      }
      return;
    }
    const Clock::duration interval = (now - last_taken_at_) / rep(count);
    pace_ = pace_ == Clock::duration::zero() ? interval : (pace_ + interval) / 2;
    last_taken_at_ = now;
  }

  // Below this, a timer's own latency would come close to the time a batch takes to fill.
  static constexpr std::chrono::milliseconds SHORTEST_SELF_WAKE{1};

  // Whether the worker wakes by itself: spans have been coming at a pace lately, slow enough
  // that a whole batch takes a while to fill. Otherwise a sender wakes it when the batch is full.
  [[nodiscard]] bool wakes_itself() const {
    return pace_ != Clock::duration::zero() && times(pace_, batch_size_) >= SHORTEST_SELF_WAKE;
  }

  // When a buffer with room for `room` more spans should be full, if the worker wakes itself;
  // the tick otherwise, and never after it.
  [[nodiscard]] Clock::time_point wake_time(Clock::time_point now, std::size_t room) const {
    if (!wakes_itself()) {
      return next_tick_;
    }
    // The tick is never far: a longer wait than that until it cannot overflow.
    return now + std::min(next_tick_ - now, times(pace_, room));
  }

 private:
  static Clock::rep rep(std::size_t n) { return static_cast<Clock::rep>(n); }

  // `n` times `interval`, or the longest duration where that would not fit (batch and queue
  // sizes may be set to a billion).
  static Clock::duration times(Clock::duration interval, std::size_t n) {
    const Clock::rep most = std::numeric_limits<Clock::rep>::max();
    if (interval.count() > 0 && n > static_cast<std::size_t>(most / interval.count())) {
      return Clock::duration::max();
    }
    return interval * rep(n);
  }

  Clock::time_point start_;
  Clock::duration period_;
  std::size_t batch_size_;
  Clock::time_point next_tick_;
  Clock::time_point last_taken_at_;
  Clock::duration pace_{};  // between two spans, lately; zero when unknown
};

}  // namespace wakemark::span_export
