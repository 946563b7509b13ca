// Loaded with LD_PRELOAD, holds every new thread 100 ms (or WAKEMARK_THREAD_HOLD_MS) before it
// runs its own code, the way a thread starts on a machine whose CPUs are all busy. A test or
// program that stops a thread before the thread's loop began, or waits on a thread without a
// bound, hangs under it.
//   LD_PRELOAD=build/app/tests/slow_start/libwakemark_slow_thread_start.so ctest --test-dir build
// A sanitizer's runtime, linked into the program, intercepts thread creation before this can.

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct HeldStart {
  void* (*routine)(void*);
  void* argument;
};

timespec hold_time() {
  long milliseconds = 100;
  if (const char* text = std::getenv("WAKEMARK_THREAD_HOLD_MS"); text != nullptr) {
    milliseconds = std::strtol(text, nullptr, 10);
  }
  return timespec{milliseconds / 1000, milliseconds % 1000 * 1'000'000};
}

void* start_after_hold(void* raw) {
  const HeldStart start = *static_cast<HeldStart*>(raw);
  std::free(raw);
  static const timespec HOLD = hold_time();
  timespec hold = HOLD;
  while (nanosleep(&hold, &hold) != 0 && errno == EINTR) {
  }
  return start.routine(start.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) {
    return EAGAIN;
  }
  // malloc rather than new: a caller under an address-space limit gets EAGAIN, not an exception
  // out of a C function.
  auto* start = static_cast<HeldStart*>(std::malloc(sizeof(HeldStart)));
  if (start == nullptr) {
    return EAGAIN;
  }
  *start = HeldStart{routine, argument};
  const int result = next(thread, attributes, &start_after_hold, start);
  if (result != 0) {
    std::free(start);
  }
  return result;
}
