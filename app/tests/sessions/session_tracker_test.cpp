/*
 * Feeds login entries to a SessionTracker by hand and checks the session spans it gives to a
 * recording pipeline. Boots and shutdowns open and close sessions, while other kinds must leave
 * them alone. A session still open at the end is closed either by finish(), as ongoing, or by the
 * tracker's destruction, as one without a recorded shutdown. The spans are flushed only after that
 * and, in two of the tests, turned into short texts to compare.
 */
#include "sessions/session_tracker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_exporter.hpp"

namespace wakemark::sessions {
namespace {

using history::Instant;
using history::LoginEntry;
using history::LoginEntryKind;
using ::testing::ElementsAreArray;

// Sets only the kind and the time; the tracker is expected to manage with these two.
LoginEntry entry(LoginEntryKind kind, std::int64_t seconds) {
  LoginEntry e;
  e.kind = kind;
  e.time = Instant(std::chrono::seconds(seconds));
  return e;
}
LoginEntry boot(std::int64_t s) {
  return entry(LoginEntryKind::Boot, s);
}
LoginEntry shutdown(std::int64_t s) {
  return entry(LoginEntryKind::Shutdown, s);
}

// "start-end status" in whole seconds; an end at finish time reads "now".
std::string describe(const tracing::FinishedSpan& span, tracing::SystemTime finish_time) {
  // The cast cuts towards zero, so fractions of a second are lost here. The test of exact
  // microseconds therefore compares the counts themselves.
  const auto seconds = [](tracing::SystemTime t) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  };
  // The end of an ongoing session is read from the clock, so it is compared with a time taken just
  // before the session was closed and shown as "now" if it is not earlier.
  std::string text = span.name + " " + seconds(span.start_time) + "-" +
                     (span.end_time >= finish_time ? "now" : seconds(span.end_time));
  switch (span.status.code) {
    case tracing::Status::Code::Ok:
      return text + " Ok";
    case tracing::Status::Code::Error:
      return text + " Error: " + span.status.description;
    case tracing::Status::Code::Unset:
      return text + " Unset";
  }
  return text;
}

struct TrackerCase {
  const char* name;
  std::vector<LoginEntry> entries;
  std::vector<std::string> spans;  // in the order they reached the processor
};

TEST(SessionTracker, SequencesGiveTheirSessionsInOrder) {
  const auto other = [](LoginEntryKind kind, std::int64_t s) { return entry(kind, s); };
  // A shutdown without a boot starts at the shutdown before it: 10, 20, 30 give 10-20 and 20-30,
  // both as errors. The first has nothing before it and gives no span. The same holds after a
  // closed session, so boot 10, shutdown 20, shutdown 30 adds 20-30. A boot in between takes over
  // as the start, and an end before its start is kept as recorded.
  const TrackerCase cases[] = {
      {"boot, shutdown", {boot(10), shutdown(20)}, {"session 10-20 Ok"}},
      {"two boots",
       {boot(10), boot(20), shutdown(30)},
       {"session 10-20 Error: No shutdown time recorded", "session 20-30 Ok"}},
      {"first shutdown alone", {shutdown(10)}, {}},
      {"two shutdowns",
       {shutdown(10), shutdown(20)},
       {"session 10-20 Error: No boot time recorded"}},
      {"three shutdowns",
       {shutdown(10), shutdown(20), shutdown(30)},
       {"session 10-20 Error: No boot time recorded",
        "session 20-30 Error: No boot time recorded"}},
      {"boot, shutdown, shutdown",
       {boot(10), shutdown(20), shutdown(30)},
       {"session 10-20 Ok", "session 20-30 Error: No boot time recorded"}},
      {"shutdown, boot, shutdown", {shutdown(10), boot(20), shutdown(30)}, {"session 20-30 Ok"}},
      {"ongoing", {boot(10)}, {"session 10-now Error: Ongoing session"}},
      {"closed then ongoing",
       {boot(10), shutdown(20), boot(30)},
       {"session 10-20 Ok", "session 30-now Error: Ongoing session"}},
      {"other kinds between",
       {boot(10), other(LoginEntryKind::RunLevel, 11), other(LoginEntryKind::NewTime, 12),
        other(LoginEntryKind::OldTime, 2), other(LoginEntryKind::LoginProcess, 13),
        other(LoginEntryKind::UserProcess, 14), other(LoginEntryKind::DeadProcess, 15),
        other(LoginEntryKind::InitProcess, 16), other(LoginEntryKind::Empty, 0),
        other(LoginEntryKind::Accounting, 0), shutdown(20)},
       {"session 10-20 Ok"}},
      {"no boot or shutdown", {other(LoginEntryKind::UserProcess, 14)}, {}},
      {"nothing", {}, {}},
      {"end before start", {boot(20), shutdown(10)}, {"session 20-10 Ok"}},
      {"before 1970", {boot(-100), shutdown(-50)}, {"session -100--50 Ok"}},
  };
  for (const TrackerCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingPipeline pipeline;
    // Each case needs a fresh tracker, since the last shutdown is remembered and would give the
    // next case's first shutdown a start.
    SessionTracker tracker(pipeline.tracer);
    for (const LoginEntry& e : c.entries) {
      tracker.handle_entry(e);
    }
    // Must be read before finish(): taken later, it could lie after the ongoing session's end,
    // which would then be shown in seconds and not as "now".
    const tracing::SystemTime finish_time = tracing::now();
    tracker.finish();
    std::vector<std::string> got;
    for (const auto& span : pipeline.flushed_spans()) {
      EXPECT_EQ(span.kind, tracing::SpanKind::Internal);
      got.push_back(describe(span, finish_time));
    }
    // Compares the order as well as the content, so sessions have to reach the pipeline in the
    // order of the history.
    EXPECT_THAT(got, ElementsAreArray(c.spans));
  }
}

// A pass stopped by a history that could not be read further never calls finish().
TEST(SessionTracker, ASessionOpenWhenThePassStopsHasNoRecordedShutdown) {
  testing::RecordingPipeline pipeline;
  tracing::SystemTime stop_time;
  {
    // The inner block destroys the tracker before the spans are flushed, and this alone ends the
    // session opened at 30. Without the block that span would still be open and missing from the
    // result.
    SessionTracker tracker(pipeline.tracer);
    tracker.handle_entry(boot(10));
    tracker.handle_entry(shutdown(20));
    tracker.handle_entry(boot(30));
    stop_time = tracing::now();
  }
  std::vector<std::string> got;
  for (const auto& span : pipeline.flushed_spans()) {
    got.push_back(describe(span, stop_time));
  }
  EXPECT_THAT(got, ElementsAreArray(
                       {"session 10-20 Ok", "session 30-now Error: No shutdown time recorded"}));
}

TEST(SessionTracker, RecordMicrosecondsBecomeExactNanoseconds) {
  testing::RecordingPipeline pipeline;
  SessionTracker tracker(pipeline.tracer);
  LoginEntry b = boot(0);
  // A time before 1970 with an odd microsecond: -1'500'001 microseconds must become -1'500'001'000
  // nanoseconds, with no rounding on the way.
  b.time = Instant(std::chrono::microseconds(-1'500'001));
  LoginEntry s = shutdown(0);
  s.time = Instant(std::chrono::microseconds(1'700'000'000'123'456));
  tracker.handle_entry(b);
  tracker.handle_entry(s);
  // No finish() is needed, as the shutdown has already closed the only session.
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start_time.time_since_epoch().count(), -1'500'001'000);
  EXPECT_EQ(spans[0].end_time.time_since_epoch().count(), 1'700'000'000'123'456'000);
}

}  // namespace
}  // namespace wakemark::sessions
