#include "export/span_processors/span_hand_off.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

using ::testing::ElementsAre;

// Room is taken by what is queued or taken and not yet released, never by a consumer that is
// busy or asleep; urgent messages always fit while the queue is open.
TEST(SpanHandOff, RefusesOnlyWhenItReallyHoldsItsCapacity) {
  SpanHandOff<int, int> queue(2);
  EXPECT_EQ(queue.send(1), Sent::Queued);
  EXPECT_TRUE(queue.may_sleep_until_queued(5));  // a sleeping consumer changes nothing
  EXPECT_EQ(queue.send(2), Sent::Queued);
  EXPECT_EQ(queue.send(3), Sent::Full);
  EXPECT_EQ(queue.send_urgent(4), Sent::Queued);

  std::vector<int> taken = queue.storage();
  std::vector<int> urgent;
  ASSERT_TRUE(queue.take_all(taken, urgent));
  EXPECT_THAT(taken, ElementsAre(1, 2));
  EXPECT_THAT(urgent, ElementsAre(4));
  EXPECT_EQ(queue.send(5), Sent::Full);  // taken, not yet released
  queue.release(1);
  EXPECT_EQ(queue.send(5), Sent::Queued);
  EXPECT_TRUE(queue.is_full());

  queue.close();
  EXPECT_EQ(queue.send_urgent(6), Sent::Closed);
  taken.clear();
  urgent.clear();
  ASSERT_TRUE(queue.take_all(taken, urgent));  // what was queued stays for the consumer
  EXPECT_THAT(taken, ElementsAre(5));
  EXPECT_THAT(urgent, ElementsAre());
  taken.clear();
  EXPECT_FALSE(queue.take_all(taken, urgent));
}

// Whatever the batches (small ones, and ones larger than the storage set aside), every message
// sent comes out once, in order, while the consumer's storage goes back and forth.
TEST(SpanHandOff, EveryMessageComesOutOnceInOrderAcrossTakes) {
  using Queue = SpanHandOff<int, int>;
  Queue queue(1'000'000);
  std::vector<int> taken = queue.storage();
  std::vector<int> urgent;
  std::vector<int> received;
  int next = 0;
  for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, Queue::PRESIZED,
                                  Queue::PRESIZED * 3 + 1, std::size_t{2}, std::size_t{0}}) {
    for (std::size_t i = 0; i < batch; ++i) {
      ASSERT_EQ(queue.send(next++), Sent::Queued);
    }
    taken.clear();
    EXPECT_EQ(queue.take_all(taken, urgent), batch > 0);
    received.insert(received.end(), taken.begin(), taken.end());
    queue.release(taken.size());
  }
  ASSERT_EQ(received.size(), static_cast<std::size_t>(next));
  for (int i = 0; i < next; ++i) {
    ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
  }
  const Queue small(3);
  EXPECT_LE(small.storage().capacity(), 3U);  // never beyond the capacity
}

// The consumer is woken once per sleep: when as many messages as it asked for wait, at once
// for an urgent one, or when the queue closes; never while it is awake.
TEST(SpanHandOff, WakesASleepingConsumerOnceWhenItHasEnoughToDo) {
  int wakes = 0;
  SpanHandOff<int, int> queue(100, [&] { ++wakes; });
  queue.send(1);  // awake: nobody to wake
  std::vector<int> taken;
  std::vector<int> urgent;
  queue.take_all(taken, urgent);
  queue.release(1);

  ASSERT_TRUE(queue.may_sleep_until_queued(3));
  queue.send(2);
  queue.send(3);
  EXPECT_EQ(wakes, 0);
  queue.send(4);
  EXPECT_EQ(wakes, 1);
  queue.send(5);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(queue.may_sleep_until_queued(3));  // enough is waiting already

  taken.clear();
  queue.take_all(taken, urgent);
  queue.release(taken.size());
  ASSERT_TRUE(queue.may_sleep_until_queued(50));
  queue.send_urgent(6);
  EXPECT_EQ(wakes, 2);
  EXPECT_FALSE(queue.may_sleep_until_queued(50));  // the urgent one waits

  taken.clear();
  urgent.clear();
  queue.take_all(taken, urgent);  // urgent messages take no room: nothing to release
  ASSERT_TRUE(queue.may_sleep_until_queued(50));
  queue.close();
  EXPECT_EQ(wakes, 3);
  EXPECT_FALSE(queue.may_sleep_until_queued(50));
}

TEST(SpanHandOff, AConsumerWithoutWakerSleepsUntilWokenOrItsLimit) {
  SpanHandOff<int, int> queue(100);
  ASSERT_TRUE(queue.may_sleep_until_queued(1));
  EXPECT_FALSE(queue.wait(std::chrono::milliseconds(1)));  // nothing came
  ASSERT_TRUE(queue.may_sleep_until_queued(1));
  std::thread sender([&] { queue.send(1); });
  EXPECT_TRUE(queue.wait(std::nullopt));
  sender.join();
}

}  // namespace
}  // namespace wakemark::span_export
