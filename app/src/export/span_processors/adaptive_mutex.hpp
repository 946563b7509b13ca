#pragma once

// A mutex that spins briefly before it sleeps, for locks held only for a swap or a push: a
// thread that meets it taken then waits the few nanoseconds it takes instead of paying a
// system call to sleep and another to be woken (glibc's adaptive kind, which gives up
// spinning after a bounded number of tries and then sleeps as a plain mutex does).
//   AdaptiveMutex lock;  std::lock_guard guard(lock);

#include <pthread.h>

namespace wakemark::span_export {

class AdaptiveMutex {
 public:
  AdaptiveMutex() noexcept {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() noexcept { pthread_mutex_lock(&mutex_); }
  void unlock() noexcept { pthread_mutex_unlock(&mutex_); }
  bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace wakemark::span_export
