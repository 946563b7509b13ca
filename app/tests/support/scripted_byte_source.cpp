/*
 * Plays one scripted step per read, falling back to a standing step once the script is empty.
 */
#include "support/scripted_byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace wakemark::testing {

history::ReadOutcome ScriptedByteSource::read(std::span<std::byte> into) noexcept {
  log_.requested.push_back(into.size());
  ScriptedRead step = every_read_;
  if (!script_.empty()) {
    step = script_.front();
    script_.pop_front();
  }
  if (step.error != 0) {
    return {0, step.error};
  }
  // With 10 bytes left, a limit of 100 and room for 64, 10 are given; at the end, 0.
  const std::size_t n = std::min({step.max_bytes, into.size(), bytes_.size() - position_});
  std::memcpy(into.data(), bytes_.data() + position_, n);
  position_ += n;
  return {n, 0};
}

}  // namespace wakemark::testing
