#pragma once

#include <cstddef>

namespace wakemark::bench {

// Heap allocations made by this process so far (operator new is replaced in the bench).
std::size_t allocation_count() noexcept;

}  // namespace wakemark::bench
