#pragma once

// Asks the CPU to fetch a cache line for writing, ahead of the write. A line that another CPU
// has last held costs the thread that writes it a wait for that CPU, mostly at the next locked
// instruction; fetched a few writes early, the line is there by then. A hint only: it never faults,
// whatever the address.
//   const WritePrefetch prefetch;  prefetch(queue.data() + queue.size() + 8);

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace wakemark::span_export {

class WritePrefetch {
 public:
  WritePrefetch() noexcept : exclusive_(cpu_has_prefetchw()) {}

  void operator()(const void* address) const noexcept {
#if defined(__x86_64__)
    // Generic x86-64 code has no write prefetch (it falls back to a read, which leaves the line
    // shared with the other CPU): PREFETCHW where the CPU says it has it.
    if (exclusive_) {
      asm volatile("prefetchw (%0)" : : "r"(address));
      return;
    }
#endif
    __builtin_prefetch(address, 1, 3);
  }

 private:
  static bool cpu_has_prefetchw() noexcept {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    constexpr unsigned PRFCHW = 1U << 8;  // CPUID 0x80000001, ECX
    return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & PRFCHW) != 0;
#else
    return true;  // arm64's PRFM PSTL1KEEP, through the builtin, is the write prefetch itself
#endif
  }

  bool exclusive_;
};

}  // namespace wakemark::span_export
