#pragma once

// A mutex that spins briefly before it sleeps, for locks held only for a swap or a push: a
// thread that meets it taken then waits the few nanoseconds it takes instead of paying a
// system call to sleep and another to be woken. One 32-bit word (so that it shares a cache
// line with what it guards), a futex where it must sleep. While it spins it only reads the
// word: the holder's release is not slowed by a waiter taking the line from it again and again.
//   AdaptiveMutex lock;  std::lock_guard guard(lock);

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace wakemark::span_export {

class AdaptiveMutex {
 public:
  AdaptiveMutex() noexcept = default;
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() noexcept {
    if (!try_lock()) {
      lock_contended();
    }
  }

  bool try_lock() noexcept {
    std::uint32_t expected = FREE;
    return state_.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }

  void unlock() noexcept {
    if (state_.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS) {
      futex(FUTEX_WAKE_PRIVATE, 1);
    }
  }

 private:
  static constexpr std::uint32_t FREE = 0;
  static constexpr std::uint32_t HELD = 1;
  static constexpr std::uint32_t HELD_WITH_SLEEPERS = 2;
  // Some hundreds of nanoseconds to a few microseconds of pauses, by CPU: longer than a hold of
  // the queue's lock, unless its holder has lost its CPU, which sleeping then lets it have back.
  static constexpr int SPINS = 100;

  void lock_contended() noexcept {
    for (int spin = 0; spin < SPINS; ++spin) {
      pause();
      if (state_.load(std::memory_order_relaxed) == FREE && try_lock()) {
        return;
      }
    }
    // Whoever takes it this way marks it as slept on, so that its release wakes the next.
    while (state_.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE) {
      futex(FUTEX_WAIT_PRIVATE, HELD_WITH_SLEEPERS);
    }
  }

  // A wait returns at once when the word no longer holds `value`, or spuriously: both are
  // handled by the loop above.
  void futex(int operation, std::uint32_t value) noexcept {
    syscall(SYS_futex, &state_, operation, value, nullptr, nullptr, 0);
  }

  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::atomic<std::uint32_t> state_{FREE};
};

}  // namespace wakemark::span_export
