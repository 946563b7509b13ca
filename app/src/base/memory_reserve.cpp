#include "base/memory_reserve.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace wakemark {
namespace {

// The new-handler is a plain function, so the room it frees is the process's one global.
std::atomic<void*> reserved_room{nullptr};

[[noreturn]] void release_reserve_and_fail() {
  std::free(reserved_room.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(std::size_t bytes) noexcept {
  std::free(reserved_room.exchange(std::malloc(bytes)));
  std::set_new_handler(&release_reserve_and_fail);
}

MemoryReserve::~MemoryReserve() {
  std::set_new_handler(nullptr);
  std::free(reserved_room.exchange(nullptr));
}

}  // namespace wakemark
