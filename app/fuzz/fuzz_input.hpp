#pragma once

// Cuts a fuzz input into texts at NUL bytes, so one input can stand for several words or
// environment values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wakemark::fuzz {

inline std::vector<std::string> split_at_nul(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', start);
    pieces.emplace_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) {
      return pieces;
    }
    start = nul + 1;
  }
}

// Stops the run with a finding; libFuzzer saves the input.
[[noreturn]] inline void property_violated() {
  __builtin_trap();
}

}  // namespace wakemark::fuzz
