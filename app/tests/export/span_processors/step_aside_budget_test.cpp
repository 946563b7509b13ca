#include "export/span_processors/step_aside_budget.hpp"

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

using namespace std::chrono_literals;
using Clock = StepAsideBudget::Clock;

// Senders that step aside whenever the budget lets them (a consumer that never catches up) are
// held up by 20 ms and a quarter of the time at most, and get every moment of it early on.
TEST(StepAsideBudget, BoundsTheTimeSendersStepAsideWhateverTheyAsk) {
  const Clock::time_point start{};
  StepAsideBudget budget(start);
  Clock::duration spent{};
  Clock::time_point now = start;
  for (int step = 0; step < 4000; ++step) {  // 4 s of sends, a step aside of 1 ms asked each
    now += 1ms;
    if (budget.allows(now)) {
      budget.spend(1ms);
      spent += 1ms;
    }
    ASSERT_LE(spent, 20ms + (now - start) / 4 + 1ms) << "at " << (now - start).count();
    if (now - start <= 20ms) {
      ASSERT_EQ(spent, now - start) << "the first moments are all there";
    }
  }
  EXPECT_GE(spent, 20ms + 4s / 4 - 1ms) << "what the budget allows is there to be spent";
}

}  // namespace
}  // namespace wakemark::span_export
