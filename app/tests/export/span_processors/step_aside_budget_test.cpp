#include "export/span_processors/step_aside_budget.hpp"

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

using namespace std::chrono_literals;
using Clock = StepAsideBudget::Clock;

// A quarter of the time since the start, spent by every sender together.
TEST(StepAsideBudget, AllowsAQuarterOfTheTimeSinceTheStart) {
  const Clock::time_point start{};
  StepAsideBudget budget(start);
  EXPECT_FALSE(budget.allows(start)) << "nothing is allowed before any time has passed";
  EXPECT_TRUE(budget.allows(start + 1s));
  budget.spend(200ms);
  EXPECT_TRUE(budget.allows(start + 1s)) << "200 ms of 250";
  budget.spend(50ms);
  EXPECT_FALSE(budget.allows(start + 1s)) << "the whole quarter is spent";
  EXPECT_FALSE(budget.allows(start + 999ms)) << "250 ms spent, 249.75 allowed";
  EXPECT_TRUE(budget.allows(start + 1s + 4ms)) << "time passing renews it: 251 allowed";
}

}  // namespace
}  // namespace wakemark::span_export
