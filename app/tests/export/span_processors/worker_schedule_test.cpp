#include "export/span_processors/worker_schedule.hpp"

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = WorkerSchedule::Clock;

const Clock::time_point START{};

TEST(WorkerSchedule, TicksStayOnThePeriodFromTheStartAndAMissedOneComesOnce) {
  WorkerSchedule schedule(START, milliseconds(100), 512);
  EXPECT_FALSE(schedule.tick_due(START));  // the start's tick would find nothing
  EXPECT_EQ(schedule.next_tick(), START + milliseconds(100));
  // Taken 30 ms late: the next tick is still at 200 ms, not at 230.
  schedule.tick_done(START + milliseconds(130));
  EXPECT_EQ(schedule.next_tick(), START + milliseconds(200));
  // Its export ran until 450 ms: the ticks at 300 and 400 come once, at once...
  EXPECT_TRUE(schedule.tick_due(START + milliseconds(450)));
  schedule.tick_done(START + milliseconds(450));
  // ...and the next after it is back on the period.
  EXPECT_EQ(schedule.next_tick(), START + milliseconds(500));
  EXPECT_FALSE(schedule.tick_due(START + milliseconds(499)));
}

TEST(WorkerSchedule, TheWorkerWakesWhenTheBufferShouldBeFullAtThePace) {
  WorkerSchedule schedule(START, milliseconds(5000), 512);
  // No pace known yet: until the tick.
  EXPECT_FALSE(schedule.wakes_itself());
  EXPECT_EQ(schedule.wake_time(START, 512), START + milliseconds(5000));
  // 100 spans in 1 ms, then 100 in 0.5 ms: about 7.5 us apart.
  schedule.taken(START + milliseconds(1), 100);
  schedule.taken(START + microseconds(1500), 100);
  EXPECT_TRUE(schedule.wakes_itself());
  EXPECT_EQ(schedule.wake_time(START + microseconds(1500), 400), START + microseconds(1500 + 3000));
  // Never sooner than the shortest nap, never after the tick.
  EXPECT_EQ(schedule.wake_time(START + milliseconds(4999), 512), START + milliseconds(5000));
  // An empty queue soon after keeps the pace; one long after means the flow stopped.
  schedule.taken(START + milliseconds(2), 0);
  EXPECT_EQ(schedule.wake_time(START + milliseconds(2), 512),
            START + milliseconds(2) + microseconds(3840));
  schedule.taken(START + milliseconds(20), 0);
  EXPECT_FALSE(schedule.wakes_itself());
  EXPECT_EQ(schedule.wake_time(START + milliseconds(20), 512), START + milliseconds(5000));
}

// A flow that fills a batch in under a millisecond is left to the senders, who wake the worker
// for each full batch: a timer would wake it late.
TEST(WorkerSchedule, AFastFlowIsLeftToTheSenders) {
  WorkerSchedule schedule(START, milliseconds(5000), 512);
  schedule.taken(START + microseconds(100), 100);  // 1 us apart: 512 in 0.5 ms
  EXPECT_FALSE(schedule.wakes_itself());
  EXPECT_EQ(schedule.wake_time(START + microseconds(100), 512), START + milliseconds(5000));
}

// Batch sizes of a billion and slow paces give waits beyond what a duration holds: they are
// cut at the tick, never overflowing.
TEST(WorkerSchedule, HugeBatchesAndSlowPacesStayWithinTheTick) {
  WorkerSchedule schedule(START, milliseconds(5000), 1'000'000'000);
  schedule.taken(START + std::chrono::hours(1), 1);  // one span in an hour
  EXPECT_TRUE(schedule.wakes_itself());
  EXPECT_EQ(schedule.wake_time(START + std::chrono::hours(1), 1'000'000'000),
            START + milliseconds(5000));
  schedule.taken(START + std::chrono::hours(2), 0);
  EXPECT_TRUE(schedule.wakes_itself());  // two billion hours have not passed
}

}  // namespace
}  // namespace wakemark::span_export
