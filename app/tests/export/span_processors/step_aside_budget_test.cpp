#include "export/span_processors/step_aside_budget.hpp"

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

using namespace std::chrono_literals;
using Clock = StepAsideBudget::Clock;

// 20 ms and a quarter of the time since the start, spent by every sender together.
TEST(StepAsideBudget, AllowsTwentyMillisecondsAndAQuarterOfTheTimeSinceTheStart) {
  const Clock::time_point start{};
  StepAsideBudget budget(start);
  EXPECT_TRUE(budget.allows(start)) << "the first 20 ms are there from the start";
  budget.spend(19ms);
  EXPECT_TRUE(budget.allows(start));
  budget.spend(1ms);
  EXPECT_FALSE(budget.allows(start)) << "20 ms spent at once";
  EXPECT_TRUE(budget.allows(start + 1s));
  budget.spend(250ms);
  EXPECT_TRUE(budget.allows(start + 1s + 4ms)) << "270 ms spent, 271 allowed";
  EXPECT_FALSE(budget.allows(start + 1s)) << "270 ms spent, 270 allowed";
  EXPECT_FALSE(budget.allows(start + 999ms)) << "270 ms spent, 269.75 allowed";
}

}  // namespace
}  // namespace wakemark::span_export
