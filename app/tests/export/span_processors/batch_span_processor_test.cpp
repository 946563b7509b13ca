/*
 * Drives BatchSpanProcessor with exporters that record, stall or throw, and checks when spans
 * leave its queue and what callers are told. Spans go in through on_end on the test thread, a
 * worker gathers them into batches at a tick, on a full batch or on a flush, and the exporter
 * writes what it got into a State that the test also holds. Closing the gate in that State keeps
 * an export unanswered, which is how the tests hold the worker at a known point. Several tests
 * measure real time from just before the processor is built, so their bounds leave slack for slow
 * machines.
 */
#include "export/span_processors/batch_span_processor.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_stderr.hpp"
#include "support/fake_environment.hpp"
#include "support/span_fixtures.hpp"

namespace wakemark::span_export {
namespace {

using ::testing::ElementsAre;
using tracing::FinishedSpan;
using tracing::TraceResult;

// Records what it is given; while closed, exports wait for the gate to open.
class GatedExporter final : public tracing::SpanExporter {
 public:
  // Kept apart from the exporter because the processor owns the exporter, while the test still has
  // to inspect the records and work the gate. The mutex covers the fields while an export may be
  // running.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> batches;
    std::vector<std::chrono::steady_clock::time_point> export_starts;
    std::chrono::milliseconds export_duration{0};  // an export takes this long
    // Callbacks of exports begun while the gate was closed. Each stays unanswered until open_gate
    // takes it out and calls it.
    std::vector<tracing::ExportCallback> waiting;
    bool shut_down = false;
  };
  explicit GatedExporter(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Names are recorded before the answer is given, so a test can see that an export has begun
  // while it is still pending. The configured sleep happens with the lock held, so a test that
  // reads the State under the lock waits until the sleep is over.
  tracing::ExportHandle export_batch(tracing::SpanBatch&& batch,
                                     tracing::ExportCallback done) override {
    std::unique_lock guard(state_->lock);
    state_->export_starts.push_back(std::chrono::steady_clock::now());
    state_->batches.emplace_back();
    for (const tracing::SharedSpan& span : batch) {
      state_->names.push_back(span->name);
      state_->batches.back().push_back(span->name);
    }
    if (state_->export_duration.count() > 0) {
      std::this_thread::sleep_for(state_->export_duration);
    }
    state_->changed.notify_all();
    if (state_->open) {
      // The callback runs without the lock, since the mutex is not recursive and an answer that
      // led back into this State would deadlock.
      guard.unlock();
      done(TraceResult::success());
    } else {
      state_->waiting.push_back(std::move(done));
    }
    return {};
  }
  void shutdown() noexcept override {
    std::lock_guard guard(state_->lock);
    state_->shut_down = true;
  }

 private:
  std::shared_ptr<State> state_;
};

// Opening the gate and taking the callbacks happen under one lock. An export therefore either has
// its callback in the swapped list or sees the gate open and answers by itself, and none is left
// behind. The answers are given after the lock is released.
void open_gate(GatedExporter::State& state) {
  std::vector<tracing::ExportCallback> waiting;
  {
    std::lock_guard guard(state.lock);
    state.open = true;
    waiting.swap(state.waiting);
  }
  for (auto& done : waiting) {
    done(TraceResult::success());
  }
}

// Counts spans, not batches, over the whole life of the State. Names recorded before the call
// count too, and false means that ten seconds passed without enough of them.
bool wait_for_names(GatedExporter::State& state, std::size_t count) {
  std::unique_lock guard(state.lock);
  return state.changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return state.names.size() >= count; });
}

tracing::SharedSpan named(const std::string& name) {
  FinishedSpan span = testing::run_span_fixture();
  span.name = name;
  return tracing::share(std::move(span));
}

TEST(BatchSettings, DefaultsPairsZerosAndTheClamp) {
  using std::chrono::milliseconds;
  struct Case {
    std::map<std::string, std::string> env;
    BatchSettings expected;
  };
  // Expected values are in the order queue size, delay, batch size, timeout, concurrent exports.
  // The clamp shows in the third case: a batch of 4096 is cut to the queue size, 2048. A negative
  // number or one with a leading space, like the other unusable values, gives the default.
  const Case cases[] = {
      {{}, {2048, milliseconds(5000), 512, milliseconds(30000), 1}},
      {{{"OTEL_BSP_MAX_QUEUE_SIZE", "100"},
        {"OTEL_BSP_SCHEDULE_DELAY", "250"},
        {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "50"},
        {"OTEL_BSP_EXPORT_TIMEOUT", "1500"},
        {"OTEL_BSP_MAX_CONCURRENT_EXPORTS", "4"}},
       {100, milliseconds(250), 50, milliseconds(1500), 4}},
      {{{"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "4096"}},
       {2048, milliseconds(5000), 2048, milliseconds(30000), 1}},
      // The second of a pair is read only when the first is unset.
      {{{"OTEL_BSP_SCHEDULE_DELAY", "abc"}, {"OTEL_BSP_SCHEDULE_DELAY_MILLIS", "100"}},
       {2048, milliseconds(5000), 512, milliseconds(30000), 1}},
      {{{"OTEL_BSP_SCHEDULE_DELAY_MILLIS", "100"}, {"OTEL_BSP_EXPORT_TIMEOUT_MILLIS", "200"}},
       {2048, milliseconds(100), 512, milliseconds(200), 1}},
      // Zero cannot work for any of them.
      {{{"OTEL_BSP_MAX_QUEUE_SIZE", "0"},
        {"OTEL_BSP_SCHEDULE_DELAY", "0"},
        {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "0"},
        {"OTEL_BSP_EXPORT_TIMEOUT", "0"},
        {"OTEL_BSP_MAX_CONCURRENT_EXPORTS", "0"}},
       {2048, milliseconds(5000), 512, milliseconds(30000), 1}},
      {{{"OTEL_BSP_MAX_QUEUE_SIZE", "-5"}, {"OTEL_BSP_MAX_CONCURRENT_EXPORTS", " 2"}},
       {2048, milliseconds(5000), 512, milliseconds(30000), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    EXPECT_EQ(batch_settings_from_env(testing::environment_of(c.env)), c.expected);
  }
}

// Each test gets a fresh fixture, so the gate starts open and the records empty. The runtime and
// the State are members, so they outlive the processors, which are locals of the test bodies.
class BatchSpanProcessorTest : public ::testing::Test {
 protected:
  BatchSpanProcessor make(BatchSettings settings) {
    return BatchSpanProcessor(std::make_unique<GatedExporter>(state_), settings, runtime_);
  }
  Runtime runtime_ = Runtime::build(2);
  std::shared_ptr<GatedExporter::State> state_ = std::make_shared<GatedExporter::State>();
};

// An exported span is released by the worker once its export is done, not by whoever ends the
// next span: the thread that ends spans never pays for freeing a lot of them.
TEST_F(BatchSpanProcessorTest, ExportedSpansAreReleasedByTheWorkerWithoutAnotherSpan) {
  // These are declared before the processor so that they are destroyed after it, because the
  // deleter below refers to them and may run on another thread.
  std::mutex lock;
  std::condition_variable released;
  std::vector<std::thread::id> released_on;
  BatchSpanProcessor processor = make({});
  for (int i = 0; i < 3; ++i) {
    FinishedSpan span = testing::run_span_fixture();
    processor.on_end(
        tracing::SharedSpan(new FinishedSpan(std::move(span)), [&](const FinishedSpan* spent) {
          delete spent;
          const std::lock_guard guard(lock);
          released_on.push_back(std::this_thread::get_id());
          released.notify_all();
        }));
  }
  EXPECT_TRUE(processor.force_flush().ok());
  // A successful flush does not show that the spans have been freed yet, so the test waits for all
  // three deleters before it compares thread ids.
  std::unique_lock guard(lock);
  ASSERT_TRUE(
      released.wait_for(guard, std::chrono::seconds(10), [&] { return released_on.size() == 3; }));
  for (const std::thread::id id : released_on) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
  guard.unlock();
  EXPECT_TRUE(processor.shutdown().ok());
}

TEST_F(BatchSpanProcessorTest, TimerSendsWhatIsBufferedWithoutAFlush) {
  BatchSettings settings;
  settings.scheduled_delay = std::chrono::milliseconds(20);
  BatchSpanProcessor processor = make(settings);
  processor.on_end(named("a"));
  processor.on_end(named("b"));
  // No flush is asked for before this wait, so the two names can only have come through the
  // processor's own schedule.
  ASSERT_TRUE(wait_for_names(*state_, 2));
  EXPECT_TRUE(processor.shutdown().ok());
}

// Ticks come every period from the processor's start: 0, 1 s, 2 s. A span that ended while the
// worker slept goes out at the next tick, not one period later.
TEST_F(BatchSpanProcessorTest, ATickSendsWhatWasQueuedWhileTheWorkerSlept) {
  BatchSettings settings;
  settings.scheduled_delay = std::chrono::milliseconds(1000);
  // Taken before the processor is built, so the ticks come slightly later than whole periods
  // counted from here.
  const auto built = std::chrono::steady_clock::now();
  BatchSpanProcessor processor = make(settings);
  // By 100 ms the tick at 0 has passed and the worker is asleep, which is the situation under
  // test.
  std::this_thread::sleep_until(built + std::chrono::milliseconds(100));
  processor.on_end(named("a"));
  ASSERT_TRUE(wait_for_names(*state_, 1));
  // At the 1 s tick; a second tick could not come before 2 s.
  EXPECT_LT(state_->export_starts.at(0) - built, std::chrono::milliseconds(1800));
  EXPECT_TRUE(processor.shutdown().ok());
}

// Spans ending between ticks (every 500 ms) go one per tick; the last one with the flush.
TEST_F(BatchSpanProcessorTest, EachTickSendsWhatEndedSinceTheLast) {
  BatchSettings settings;
  settings.scheduled_delay = std::chrono::milliseconds(500);
  const auto built = std::chrono::steady_clock::now();
  BatchSpanProcessor processor = make(settings);
  // Each time lies midway between two ticks: a at 250 ms leaves at 500, b at 750 leaves at 1000, c
  // at 1250 leaves at 1500. The flush follows d at 1750, ahead of the tick at 2000. Sleeping until
  // absolute times keeps delays from adding up.
  for (const auto& [name, at] : {std::pair{"a", 250}, {"b", 750}, {"c", 1250}, {"d", 1750}}) {
    std::this_thread::sleep_until(built + std::chrono::milliseconds(at));
    processor.on_end(named(name));
  }
  EXPECT_TRUE(processor.force_flush().ok());
  std::lock_guard guard(state_->lock);
  EXPECT_THAT(state_->batches,
              ElementsAre(ElementsAre("a"), ElementsAre("b"), ElementsAre("c"), ElementsAre("d")));
}

// Exports of 300 ms do not move the ticks, which stay 1 s apart from the start.
TEST_F(BatchSpanProcessorTest, TicksKeepTheirPeriodWhateverTheExportsTake) {
  BatchSettings settings;
  settings.scheduled_delay = std::chrono::milliseconds(1000);
  // Set before the processor exists, so no export can be reading it yet.
  state_->export_duration = std::chrono::milliseconds(300);
  const auto built = std::chrono::steady_clock::now();
  BatchSpanProcessor processor = make(settings);
  // An export holds this lock during its 300 ms sleep, so a poll may stall for that long. The loop
  // then catches up, because sleeping until a time already past returns at once.
  const auto exports_started = [&] {
    std::lock_guard guard(state_->lock);
    return state_->export_starts.size();
  };
  // A span every 100 ms gives each tick something to send. The loop ends at the third export,
  // expected near i = 30, and fails at i = 100, about ten seconds in.
  for (int i = 1; exports_started() < 3; ++i) {
    std::this_thread::sleep_until(built + i * std::chrono::milliseconds(100));
    processor.on_end(named("s"));
    ASSERT_LT(i, 100);
  }
  {
    // If each period were counted from the end of an export, the starts would fall at 1, 2.3 and
    // 3.6 s, and the third would miss the bound of 3.3 s.
    std::lock_guard guard(state_->lock);
    // Ticks at 1, 2 and 3 s; each export end pushed the next tick 300 ms further before.
    EXPECT_LT(state_->export_starts.at(2) - built, std::chrono::milliseconds(3300));
  }
  EXPECT_TRUE(processor.shutdown().ok());
}

TEST_F(BatchSpanProcessorTest, UnsampledSpansAreDroppedWithoutAWord) {
  BatchSpanProcessor processor = make({});
  FinishedSpan span = *named("unsampled");
  span.context.trace_flags = 0;
  testing::CapturedStderr captured;
  processor.on_end(tracing::share(span));
  // The flush pushes out whatever is queued, so an empty list afterwards means that the span was
  // dropped and is not merely waiting.
  EXPECT_TRUE(processor.force_flush().ok());
  EXPECT_TRUE(state_->names.empty());
  EXPECT_EQ(captured.text(), "");
  EXPECT_TRUE(processor.shutdown().ok());
}

// A slow collector leaves the queue full at the end of the run: the shutdown still finds room,
// waits for the export under way, and everything that entered the queue is exported.
TEST_F(BatchSpanProcessorTest, ShutdownFindsRoomInAFullQueueAndExportsEverythingQueued) {
  BatchSettings settings;
  // A batch size of 1 sends s1 without waiting for the hour-long delay. With the worker held on
  // that export, the four places in the queue are all that later spans can use.
  settings.max_queue_size = 4;
  settings.max_export_batch_size = 1;
  settings.scheduled_delay = std::chrono::hours(1);
  BatchSpanProcessor processor = make(settings);
  // The gate has to close before s1 ends. Otherwise that export would be answered at once and the
  // worker would go on emptying the queue.
  state_->open = false;
  processor.on_end(named("s1"));
  ASSERT_TRUE(wait_for_names(*state_, 1));  // the worker now waits on the export of s1
  testing::CapturedStderr captured;
  // s2 to s5 take the four places and the fifth span is refused, which prints exactly one line.
  for (const char* name : {"s2", "s3", "s4", "s5", "lost"}) {
    processor.on_end(named(name));
  }
  EXPECT_EQ(captured.text(),
            "OpenTelemetry trace error occurred. cannot send message to batch processor as the "
            "channel is full\n");
  // A flush request needs a place in the same queue, so it fails at once here instead of waiting
  // for the worker.
  const TraceResult flush = processor.force_flush();
  ASSERT_FALSE(flush.ok());
  EXPECT_EQ(flush.error().text(), "cannot send message to batch processor as the channel is full");

  // Shutdown blocks until the held export is answered, so it runs on another thread and leaves
  // this one free to open the gate. Still pending after 50 ms, it is shown to be waiting.
  std::future<TraceResult> shutdown =
      std::async(std::launch::async, [&] { return processor.shutdown(); });
  EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  open_gate(*state_);
  EXPECT_TRUE(shutdown.get().ok());
  // The four queued spans follow s1 in the order they ended, and the refused one is missing.
  EXPECT_THAT(state_->names, ElementsAre("s1", "s2", "s3", "s4", "s5"));
  EXPECT_TRUE(state_->shut_down);

  processor.on_end(named("late"));
  EXPECT_THAT(
      captured.text(),
      ::testing::EndsWith(
          "OpenTelemetry trace error occurred. cannot send message to batch processor as the "
          "channel is closed\n"));
  const TraceResult after = processor.force_flush();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().text(),
            "cannot send message to batch processor as the channel is closed");
}

TEST_F(BatchSpanProcessorTest, ExportThatOutlivesTheTimeoutIsAbandoned) {
  BatchSettings settings;
  settings.export_timeout = std::chrono::milliseconds(30);
  BatchSpanProcessor processor = make(settings);
  // With the gate closed the callback is only stored, so no answer can arrive within the 30 ms
  // allowed.
  state_->open = false;
  processor.on_end(named("slow"));
  const TraceResult flush = processor.force_flush();
  ASSERT_FALSE(flush.ok());
  // The text gives whole seconds, so 30 ms reads as 0.
  EXPECT_EQ(flush.error().text(), "Exporting timed out after 0 seconds");
  EXPECT_EQ(flush.debug_form(), "Err(ExportTimedOut(\"Exporting timed out after 0 seconds\"))");
  open_gate(*state_);  // the late answer is dropped
  EXPECT_TRUE(processor.shutdown().ok());
}

// Fails inside the worker in a way that no export result can carry.
class ThrowingExporter final : public tracing::SpanExporter {
 public:
  // The callback is destroyed without being called, so the processor learns of the failure only
  // from the exception.
  tracing::ExportHandle export_batch(tracing::SpanBatch&&, tracing::ExportCallback) override {
    throw std::runtime_error("no room for the request");
  }
  void shutdown() noexcept override {}
};

TEST_F(BatchSpanProcessorTest, AFailureInsideTheWorkerIsReportedOnceAndAnswersEveryWaiter) {
  testing::CapturedStderr captured;
  BatchSpanProcessor processor(std::make_unique<ThrowingExporter>(), BatchSettings{}, runtime_);
  processor.on_end(named("a"));
  const TraceResult flushed = processor.force_flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().text(),
            "the batch span processor's worker failed: no room for the request");
  // The worker is gone by now, so this span is refused as on a closed channel, which accounts for
  // the second line expected below.
  processor.on_end(named("b"));
  EXPECT_FALSE(processor.shutdown().ok());  // answered, not a hang
  // The failed flush and the failed shutdown hand their errors to the caller and print nothing
  // more.
  EXPECT_EQ(captured.text(),
            "OpenTelemetry trace error occurred. the batch span processor's worker failed: no room "
            "for the request\n"
            "OpenTelemetry trace error occurred. cannot send message to batch processor as the "
            "channel is closed\n");
}

}  // namespace
}  // namespace wakemark::span_export
