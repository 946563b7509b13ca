#pragma once

// Room set aside at start-up for the end of a run in which memory runs out. The first allocation
// that fails frees it, and fails all the same: the thread that ran out unwinds (and frees what
// it held: the pass, a database's rows put in time order), while the others (the sender, the
// console's thread, the report itself) find room to finish the run. The room is address space
// only: its pages are never touched, so it costs no resident memory. One per process, in main;
// it installs the process's new-handler, and removes it when it goes.
//   MemoryReserve reserve(MemoryReserve::DEFAULT_BYTES);

#include <cstddef>

namespace wakemark {

class MemoryReserve {
 public:
  static constexpr std::size_t DEFAULT_BYTES = 4 * 1024 * 1024;

  explicit MemoryReserve(std::size_t bytes) noexcept;
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
};

}  // namespace wakemark
