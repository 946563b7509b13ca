#pragma once

// How an ended span leaves the thread that ended it: a queue between that thread (or any
// other sender) and the one consumer of a span processor, built so that neither side spins
// and the sender almost never makes a system call.
//
// The senders append under a lock that the consumer takes only to swap the whole queue out,
// so the lock is nearly always free and costs no system call. The consumer takes everything
// queued at once, works through it without the lock, and before it sleeps says how much must
// be queued before it wants to be woken (`sleep_unless`). A sender wakes it only then, or at
// once for an urgent message (a flush or a shutdown), and only once per sleep: one wake-up per
// batch of spans instead of one per span. Both vectors keep their capacity, so a warm queue
// allocates nothing, and nothing is set aside in advance for the capacity.
//
// Spent spans are released by the consumer, on its own thread, never by a sender: releasing a
// lot of them in a sender's send() (as once, 4,096 at a time, so that their memory went back
// where it was made) cost that one call some 300 us, a quarter of all the time that senders
// spent sending, where the consumer does it beside them on another CPU for less in all.
//
// A bounded queue that fills means its consumer is falling behind, most often because it waits
// for a CPU that the sender keeps busy. Past a mark the sender then gives its CPU up once per
// message (it never waits for the consumer), so that the consumer runs before the queue
// overflows and spans are lost. The mark is the owner's: early on one CPU, where the consumer
// can only run on the sender's CPU, late with more. A yield only lets the threads of the
// sender's own CPU run, while with more CPUs the consumer mostly waits behind others on another
// one; so the sender steps aside for a moment instead (a sleep of a microsecond, some 50 us with
// the kernel's timer slack), and a CPU left idle takes the consumer over. Within a budget
// (StepAsideBudget): beyond it the sender yields, so that a consumer slow for another reason
// (a slow collector) makes the queue overflow and drop rather than hold the senders up.
//
//   SpanHandOff<Message> queue(2048, [&] { wake_the_consumer(); });
//   queue.send(std::move(message), Urgency::Normal);        // sender: Sent::Queued/Full/Closed
//   std::vector<Message> taken;  queue.take_all(taken);      // consumer
//   queue.release(taken.size());                             // they have left the queue
//   if (queue.sleep_unless(64)) { ...wait for the waker... }

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "export/span_processors/adaptive_mutex.hpp"
#include "export/span_processors/step_aside_budget.hpp"
#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

enum class Sent { Queued, Full, Closed };
// Counted messages (spans) take room and wake the consumer by number; urgent ones (flush,
// shutdown) always fit while the queue is open and wake it at once.
enum class Urgency { Normal, Urgent };

template <typename T>
class SpanHandOff {
 public:
  // `wake` runs on a sender's thread, outside the lock, once per sleep that ends by it. Without
  // one, the consumer sleeps in `wait`.
  // A sender steps aside once the counted messages pass `crowded_at` (by default, never).
  explicit SpanHandOff(std::size_t capacity, std::function<void()> wake = {},
                       std::size_t crowded_at = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity), crowded_at_(crowded_at), wake_(std::move(wake)) {}

  SpanHandOff(const SpanHandOff&) = delete;
  SpanHandOff& operator=(const SpanHandOff&) = delete;

  // Sender side.
  Sent send(T message, Urgency urgency) {
    bool wake = false;
    bool crowded = false;
    {
      std::lock_guard guard(lock_);
      if (closed_) {
        return Sent::Closed;
      }
      if (urgency == Urgency::Normal) {
        if (counted_ >= capacity_) {
          return Sent::Full;
        }
        ++counted_;
        crowded = counted_ > crowded_at_;
      } else {
        ++urgent_;
      }
      queued_.push_back(std::move(message));
      if (asleep_ && (urgent_ > 0 || counted_ >= wake_at_)) {
        asleep_ = false;
        wake = true;
      }
    }
    if (wake) {
      wake_up();
    }
    if (crowded) {
      step_aside();
    }
    return Sent::Queued;
  }

  // Consumer side: moves everything queued into `into`, which must be empty. False when nothing
  // was queued. Counted messages keep their room until released.
  bool take_all(std::vector<T>& into) {
    std::lock_guard guard(lock_);
    if (queued_.empty()) {
      return false;
    }
    into.swap(queued_);
    urgent_ = 0;
    return true;
  }

  // Consumer side: `count` counted messages have left the consumer's hands (buffered or done).
  void release(std::size_t count) {
    if (count == 0) {
      return;
    }
    std::lock_guard guard(lock_);
    counted_ -= count;
  }

  // Consumer side: true when the consumer may sleep now, to be woken once `wake_at` counted
  // messages are queued, an urgent one comes or the queue closes; false when that is already so.
  // REQUIRES: everything taken has been released.
  bool sleep_unless(std::size_t wake_at) {
    std::lock_guard guard(lock_);
    if (closed_ || urgent_ > 0 || counted_ >= wake_at) {
      return false;
    }
    wake_at_ = wake_at;
    asleep_ = true;
    return true;
  }

  // Consumer side, without a waker: blocks until woken or `limit` has passed (no limit: until
  // woken). False when the limit ended the sleep.
  bool wait(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock guard(lock_);
    const auto awake = [&] { return !asleep_; };
    if (!limit) {
      woken_.wait(guard, awake);
      return true;
    }
    if (woken_.wait_for(guard, *limit, awake)) {
      return true;
    }
    asleep_ = false;  // nobody needs to wake it any more
    return false;
  }

  // Refuses every later message; the consumer is woken if it sleeps. What is queued stays
  // for take_all. Either side may close.
  void close() {
    bool wake = false;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      wake = std::exchange(asleep_, false);
    }
    if (wake) {
      wake_up();
    }
  }

  // True while the counted messages fill the capacity.
  [[nodiscard]] bool is_full() const {
    std::lock_guard guard(lock_);
    return counted_ >= capacity_;
  }

  [[nodiscard]] bool is_closed() const {
    std::lock_guard guard(lock_);
    return closed_;
  }

 private:
  void step_aside() {
    const StepAsideBudget::Clock::time_point before = StepAsideBudget::Clock::now();
    if (!step_aside_budget_.allows(before)) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1));
    step_aside_budget_.spend(StepAsideBudget::Clock::now() - before);
  }

  void wake_up() {
    if (wake_) {
      wake_();
    } else {
      woken_.notify_one();
    }
  }

  const std::size_t capacity_;
  const std::size_t crowded_at_;
  const std::function<void()> wake_;
  mutable AdaptiveMutex lock_;
  std::condition_variable_any woken_;  // only without a waker
  std::vector<T> queued_;
  std::size_t counted_ = 0;  // queued or taken and not yet released
  std::size_t urgent_ = 0;   // queued
  std::size_t wake_at_ = 0;
  bool asleep_ = false;
  bool closed_ = false;
  StepAsideBudget step_aside_budget_{StepAsideBudget::Clock::now()};
};

}  // namespace wakemark::span_export
