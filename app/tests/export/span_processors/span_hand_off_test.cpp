#include "export/span_processors/span_hand_off.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace wakemark::span_export {
namespace {

using ::testing::ElementsAre;

// Room is taken by what is queued or taken and not yet released, never by a consumer that is
// busy or asleep; urgent messages always fit while the queue is open.
TEST(SpanHandOff, RefusesOnlyWhenItReallyHoldsItsCapacity) {
  SpanHandOff<int> queue(2);
  EXPECT_EQ(queue.send(1, Urgency::Normal), Sent::Queued);
  EXPECT_TRUE(queue.sleep_unless(5));  // a sleeping consumer changes nothing
  EXPECT_EQ(queue.send(2, Urgency::Normal), Sent::Queued);
  EXPECT_EQ(queue.send(3, Urgency::Normal), Sent::Full);
  EXPECT_EQ(queue.send(4, Urgency::Urgent), Sent::Queued);

  std::vector<int> taken;
  ASSERT_TRUE(queue.take_all(taken));
  EXPECT_THAT(taken, ElementsAre(1, 2, 4));
  EXPECT_EQ(queue.send(5, Urgency::Normal), Sent::Full);  // taken, not yet released
  queue.release(1);
  EXPECT_EQ(queue.send(5, Urgency::Normal), Sent::Queued);
  EXPECT_TRUE(queue.is_full());

  queue.close();
  EXPECT_EQ(queue.send(6, Urgency::Urgent), Sent::Closed);
  taken.clear();
  ASSERT_TRUE(queue.take_all(taken));  // what was queued stays for the consumer
  EXPECT_THAT(taken, ElementsAre(5));
}

// The consumer is woken once per sleep: when as many messages as it asked for wait, at once
// for an urgent one, or when the queue closes; never while it is awake.
TEST(SpanHandOff, WakesASleepingConsumerOnceWhenItHasEnoughToDo) {
  int wakes = 0;
  SpanHandOff<int> queue(100, [&] { ++wakes; });
  queue.send(1, Urgency::Normal);  // awake: nobody to wake
  std::vector<int> taken;
  queue.take_all(taken);
  queue.release(1);

  ASSERT_TRUE(queue.sleep_unless(3));
  queue.send(2, Urgency::Normal);
  queue.send(3, Urgency::Normal);
  EXPECT_EQ(wakes, 0);
  queue.send(4, Urgency::Normal);
  EXPECT_EQ(wakes, 1);
  queue.send(5, Urgency::Normal);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(queue.sleep_unless(3));  // enough is waiting already

  taken.clear();
  queue.take_all(taken);
  queue.release(taken.size());
  ASSERT_TRUE(queue.sleep_unless(50));
  queue.send(6, Urgency::Urgent);
  EXPECT_EQ(wakes, 2);

  taken.clear();
  queue.take_all(taken);  // urgent messages take no room: nothing to release
  ASSERT_TRUE(queue.sleep_unless(50));
  queue.close();
  EXPECT_EQ(wakes, 3);
  EXPECT_FALSE(queue.sleep_unless(50));
}

TEST(SpanHandOff, AConsumerWithoutWakerSleepsUntilWokenOrItsLimit) {
  SpanHandOff<int> queue(100);
  ASSERT_TRUE(queue.sleep_unless(1));
  EXPECT_FALSE(queue.wait(std::chrono::milliseconds(1)));  // nothing came
  ASSERT_TRUE(queue.sleep_unless(1));
  std::thread sender([&] { queue.send(1, Urgency::Normal); });
  EXPECT_TRUE(queue.wait(std::nullopt));
  sender.join();
}

}  // namespace
}  // namespace wakemark::span_export
