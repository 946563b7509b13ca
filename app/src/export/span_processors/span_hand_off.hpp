#pragma once

// How an ended span leaves the thread that ended it: a queue between that thread (or any
// other sender) and the one consumer of a span processor, built so that neither side spins
// and the sender almost never makes a system call.
//
// The senders append under a lock that the consumer takes only to swap the whole queue out,
// so the lock is nearly always free and costs no system call. The consumer takes everything
// queued at once, works through it without the lock, and before it sleeps says how much must
// be queued before it wants to be woken (`may_sleep_until_queued`). A sender wakes it only then, or
// at once for an urgent message (a flush or a shutdown), and only once per sleep: one wake-up per
// batch of spans instead of one per span. Both vectors keep their capacity, so a warm queue
// allocates nothing.
//
// Spent spans are released by the consumer, on its own thread, never by a sender: releasing many
// of them inside one send() would make that call long, where the consumer does it beside the
// senders, on another CPU where there is one.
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
// Beyond one CPU, what a sender pays for most is cache lines: each line of the queue's storage
// that it writes has last been in the consumer's hands, and must come back from the consumer's
// CPU (docs/benchmarks.md has what span_end_bench measured of it). Hence: spans and requests (a
// flush, a shutdown) travel apart, so that a queued span is one 16-byte pointer, four to a line; a
// consumer copies what it takes and never moves from or overwrites the storage, which goes back to
// the senders at the next take. Both vectors are set aside and touched when the queue is made, up
// to PRESIZED spans: a queue that grows, or touches new pages, costs its sender microseconds inside
// end().
//
// A consumer that takes spans and requests together handles the spans first: a flush then
// covers every span sent before it, and perhaps a few sent after.
//
//   SpanHandOff<SharedSpan, Request> queue(2048, [&] { wake_the_consumer(); });
//   queue.send(span);  queue.send_urgent(std::move(request));  // Sent::Queued/Full/Closed
//   auto spans = queue.storage();  std::vector<Request> requests;
//   queue.take_all(spans, requests);                          // consumer
//   queue.release(spans.size());                              // they have left the queue
//   if (queue.may_sleep_until_queued(64)) { ...wait for the waker... }

#include <algorithm>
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

#include "export/span_processors/step_aside_budget.hpp"

namespace wakemark::span_export {

enum class Sent { Queued, Full, Closed };

template <typename Counted, typename Urgent>
class SpanHandOff {
 public:
  // What each of the two vectors holds without growing, at most.
  static constexpr std::size_t PRESIZED = 1024;

  // `wake` runs on a sender's thread, outside the lock, once per sleep that ends by it. Without
  // one, the consumer sleeps in `wait`.
  // A sender steps aside once the counted messages pass `crowded_at` (by default, never).
  explicit SpanHandOff(std::size_t capacity, std::function<void()> wake = {},
                       std::size_t crowded_at = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity), crowded_at_(crowded_at), wake_(std::move(wake)), queued_(storage()) {}

  SpanHandOff(const SpanHandOff&) = delete;
  SpanHandOff& operator=(const SpanHandOff&) = delete;

  // Consumer side: an empty vector to take into, set aside and touched as the queue's own is.
  [[nodiscard]] std::vector<Counted> storage() const {
    std::vector<Counted> touched(std::min(capacity_, PRESIZED));
    touched.clear();  // keeps the capacity
    return touched;
  }

  // Sender side: a counted message (a span) takes room and wakes the consumer by number.
  Sent send(Counted message) {
    bool wake = false;
    bool crowded = false;
    {
      std::lock_guard guard(lock_);
      if (closed_) {
        return Sent::Closed;
      }
      if (counted_ >= capacity_) {
        return Sent::Full;
      }
      ++counted_;
      crowded = counted_ > crowded_at_;
      queued_.push_back(std::move(message));
      wake = wake_now();
    }
    if (wake) {
      wake_up();
    }
    if (crowded) {
      step_aside();
    }
    return Sent::Queued;
  }

  // Sender side: an urgent message (a flush, a shutdown) always fits while the queue is open
  // and wakes the consumer at once.
  Sent send_urgent(Urgent message) {
    bool wake = false;
    {
      std::lock_guard guard(lock_);
      if (closed_) {
        return Sent::Closed;
      }
      urgent_.push_back(std::move(message));
      wake = wake_now();
    }
    if (wake) {
      wake_up();
    }
    return Sent::Queued;
  }

  // Consumer side: moves everything queued into `counted` and `urgent`, which must be empty;
  // `counted`'s storage becomes the queue's. False when nothing was queued. Counted messages
  // keep their room until released.
  bool take_all(std::vector<Counted>& counted, std::vector<Urgent>& urgent) {
    std::lock_guard guard(lock_);
    if (queued_.empty() && urgent_.empty()) {
      return false;
    }
    counted.swap(queued_);
    if (!urgent_.empty()) {
      urgent.swap(urgent_);
    }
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
  bool may_sleep_until_queued(std::size_t wake_at) {
    std::lock_guard guard(lock_);
    if (closed_ || !urgent_.empty() || counted_ >= wake_at) {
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
  // Under the lock, after a message was queued: whether the sender wakes the consumer.
  bool wake_now() {
    if (asleep_ && (!urgent_.empty() || counted_ >= wake_at_)) {
      asleep_ = false;
      return true;
    }
    return false;
  }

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

  // A cache line's size on the CPUs this runs on (x86-64, most arm64).
  static constexpr std::size_t LINE = 64;

  const std::size_t capacity_;
  const std::size_t crowded_at_;
  const std::function<void()> wake_;
  // What a span's sender and the consumer both write, apart from what only one side writes.
  alignas(LINE) mutable std::mutex lock_;
  bool asleep_ = false;
  bool closed_ = false;
  std::size_t counted_ = 0;  // queued or taken and not yet released
  std::size_t wake_at_ = 0;
  std::vector<Counted> queued_;
  // Written by a consumer only when a request came.
  alignas(LINE) std::vector<Urgent> urgent_;
  std::condition_variable woken_;  // only without a waker
  StepAsideBudget step_aside_budget_{StepAsideBudget::Clock::now()};
};

}  // namespace wakemark::span_export
