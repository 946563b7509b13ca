#pragma once

// A first-in-first-out buffer that keeps its slots: after it has grown to the queue's working
// size, pushing and popping allocate nothing. The batch queue's channel stores its messages
// here instead of in a std::deque, which allocates a node for every message of this size and
// has the worker free what the thread that ended the span allocated.
//   RingBuffer<int> ring;  ring.push_back(1);  ring.front();  ring.pop_front();

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace wakemark::span_export {

template <typename T>
class RingBuffer {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }

  void push_back(T value) {
    if (count_ == slots_.size()) {
      grow();
    }
    slots_[(head_ + count_) % slots_.size()].emplace(std::move(value));
    ++count_;
  }
  // REQUIRES: !empty()
  [[nodiscard]] T& front() noexcept { return *slots_[head_]; }
  // REQUIRES: !empty()
  void pop_front() noexcept {
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  void clear() noexcept {
    while (count_ > 0) {
      pop_front();
    }
    head_ = 0;
  }

 private:
  void grow() {
    std::vector<std::optional<T>> larger(slots_.empty() ? 64 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) {
      larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(larger);
    head_ = 0;
  }

  std::vector<std::optional<T>> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace wakemark::span_export
