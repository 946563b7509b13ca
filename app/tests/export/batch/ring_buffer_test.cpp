#include "export/batch/ring_buffer.hpp"

#include <deque>
#include <memory>
#include <random>

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

// Against std::deque, through growth while the contents wrap around the end of the slots.
TEST(RingBuffer, BehavesLikeADequeThroughWrapsAndGrowth) {
  RingBuffer<std::unique_ptr<int>> ring;
  std::deque<int> expected;
  std::mt19937 random(3);
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 3 != 0 || expected.empty()) {
      ring.push_back(std::make_unique<int>(next));
      expected.push_back(next++);
    } else {
      ASSERT_EQ(*ring.front(), expected.front());
      ring.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(ring.size(), expected.size());
  }
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ring.push_back(std::make_unique<int>(7));
  EXPECT_EQ(*ring.front(), 7);
}

}  // namespace
}  // namespace wakemark::span_export
