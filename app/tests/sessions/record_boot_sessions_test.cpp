/*
 * Runs complete passes over temporary wtmp files, wtmpdb databases and a journal, and examines the
 * spans they produce. Each test builds a history, gives its path and a recording pipeline's tracer
 * to record_boot_sessions, then flushes the pipeline and reads the spans in the order they ended.
 * Sessions therefore come first and the run span, their parent, last. Unreadable records appear as
 * events on the run span, while a fatal failure becomes its status and is also thrown, so those
 * tests catch it before they look at the spans.
 */
#include "sessions/record_boot_sessions.hpp"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "support/captured_stderr.hpp"
#include "support/journal_builder.hpp"
#include "support/recording_exporter.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"
#include "tracing/context.hpp"

namespace wakemark::sessions {
namespace {

using testing::RecordingPipeline;
using testing::WtmpBuilder;
using tracing::FinishedSpan;

// Checks the shape of each event while collecting its text, so callers need only compare strings.
// The size check does not stop the function; with no attribute at all, at(0) throws instead of
// reading out of bounds.
std::vector<std::string> event_errors(const FinishedSpan& span) {
  std::vector<std::string> errors;
  for (const tracing::Event& event : span.events) {
    EXPECT_EQ(event.name, "utmp-parse-error");
    EXPECT_EQ(event.attributes.size(), 1u);
    errors.push_back(std::get<std::string>(event.attributes.at(0).value));
    EXPECT_EQ(event.attributes.at(0).key, "error");
  }
  return errors;
}

// The builder is taken by const reference and written out anew on each call, so one history can
// serve several passes, as in the event limit test.
std::vector<FinishedSpan> run_pass(RecordingPipeline& pipeline, const WtmpBuilder& file) {
  record_boot_sessions(pipeline.tracer, file.write_temporary());
  return pipeline.flushed_spans();
}

TEST(RecordBootSessions, SessionsAreChildrenOfTheRunSpanWhichEndsLast) {
  RecordingPipeline pipeline;
  const auto spans =
      run_pass(pipeline, WtmpBuilder().boot(10).unknown_type(77).shutdown(20).boot(30));
  // Has to be an ASSERT: the code below indexes up to spans[2] and must not run with fewer spans.
  ASSERT_EQ(spans.size(), 3u);
  const FinishedSpan& run = spans[2];
  EXPECT_EQ(run.name, "wakemark");
  EXPECT_EQ(run.parent_span_id, tracing::INVALID_SPAN_ID);
  EXPECT_EQ(run.status.code, tracing::Status::Code::Unset);
  EXPECT_EQ(run.kind, tracing::SpanKind::Internal);
  // The bad record lies between the boot at 10 and the shutdown at 20, yet its event belongs to
  // the run and not to the session open at that moment.
  EXPECT_THAT(event_errors(run), ::testing::ElementsAre("unknown type 77"));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(spans[i].name, "session");
    EXPECT_EQ(spans[i].context.trace_id, run.context.trace_id);
    EXPECT_EQ(spans[i].parent_span_id, run.context.span_id);
    EXPECT_TRUE(spans[i].events.empty());
  }
  EXPECT_EQ(spans[1].status.description, "Ongoing session");
  // The ongoing session ends at the time of the pass, not at a time from the file, so its end must
  // fall within the run span.
  EXPECT_GE(run.end_time, spans[1].end_time);
  EXPECT_LE(run.start_time, spans[1].end_time);
  // The pass restores the context it found.
  EXPECT_FALSE(tracing::Context::current().span().has_value());
}

TEST(RecordBootSessions, RecordErrorsBecomeEventsInOrder) {
  RecordingPipeline pipeline;
  // The incomplete record at the end is reported like the others, after them.
  const auto spans = run_pass(pipeline, WtmpBuilder().unknown_type(10).unknown_type(-1).partial(5));
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_THAT(event_errors(spans[0]),
              ::testing::ElementsAre("unknown type 10", "unknown type -1", "size not aligned"));
  EXPECT_EQ(spans[0].dropped_events_count, 0u);
}

TEST(RecordBootSessions, EventLimitKeepsTheNewestAndCountsTheDropped) {
  WtmpBuilder file;
  // Makes 130 bad records, types 100 to 229. With room for 128 events the two oldest, 100 and 101,
  // give way, so the first one kept is 102.
  for (std::int16_t type = 100; type < 230; ++type) {
    file.unknown_type(type);
  }
  RecordingPipeline pipeline;
  const auto spans = run_pass(pipeline, file);
  ASSERT_EQ(spans.size(), 1u);
  const auto errors = event_errors(spans[0]);
  ASSERT_EQ(errors.size(), 128u);
  EXPECT_EQ(errors.front(), "unknown type 102");
  EXPECT_EQ(errors.back(), "unknown type 229");
  EXPECT_EQ(spans[0].dropped_events_count, 2u);

  tracing::TraceConfig no_events;
  // A limit of zero keeps nothing but still counts, so all 130 events are reported as dropped.
  no_events.span_limits.max_events_per_span = 0;
  RecordingPipeline limited(std::move(no_events));
  const auto limited_spans = run_pass(limited, file);
  ASSERT_EQ(limited_spans.size(), 1u);
  EXPECT_TRUE(limited_spans[0].events.empty());
  EXPECT_EQ(limited_spans[0].dropped_events_count, 130u);
}

TEST(RecordBootSessions, MissingFileIsFatalAndStillEndsTheRunSpan) {
  RecordingPipeline pipeline;
  testing::CapturedStderr stderr_capture;  // the fatal report
  EXPECT_THROW(record_boot_sessions(pipeline.tracer, "/nonexistent/wtmp"), FatalError);
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, "wakemark");
  // A file that cannot be opened is told by the status alone, not by an event.
  EXPECT_TRUE(spans[0].events.empty());
  // Not Unset: a backend must tell it from a run over a history without boots.
  EXPECT_EQ(spans[0].status, tracing::Status::error(
                                 "could not open the login-accounting file \"/nonexistent/wtmp\": "
                                 "No such file or directory (os error 2)"));
  // The context has to be restored when the pass is left by an exception, too.
  EXPECT_FALSE(tracing::Context::current().span().has_value());
}

// Where no -u was given, the text says every place that was looked at and how to name another;
// it is added only when nothing is there, not when the path cannot lead to a file at all.
TEST(RecordBootSessions, AMissingDefaultHistorySaysWhereItLookedAndHowToNameOne) {
  const std::string hint =
      "no login history is at /var/log/wtmp or /var/lib/wtmpdb/wtmp.db; name the file to read with "
      "-u PATH";
  struct Case {
    std::string path;
    std::string expected;
  };
  // Both paths fail to open, but for different reasons: the first does not exist and gets the
  // hint, while the second goes through /proc/self/mem, which is a file and no directory, and so
  // gets none.
  const Case cases[] = {
      {"/nonexistent/wtmp",
       "could not open the login-accounting file \"/nonexistent/wtmp\": No such file or directory "
       "(os error 2); " +
           hint},
      {"/proc/self/mem/x",
       "could not open the login-accounting file \"/proc/self/mem/x\": Not a directory (os error "
       "20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingPipeline pipeline;
    testing::CapturedStderr stderr_capture;
    try {
      // The call is wrapped by hand because the text of the exception is compared; if nothing is
      // thrown, the next line reports it.
      record_boot_sessions(pipeline.tracer, c.path, hint);
      ADD_FAILURE() << "no fatal failure";
    } catch (const FatalError& error) {
      EXPECT_EQ(std::string(error.what()), c.expected);
    }
  }
}

// wtmpdb's rows reach the tracker as the same history would from wtmp, with every status and
// the microseconds kept.
TEST(RecordBootSessions, DatabaseRowsGiveEveryStatus) {
  RecordingPipeline pipeline;
  // Five rows give four sessions, since the user row opens none; with the run span that makes the
  // five spans expected below.
  const std::string path = testing::WtmpdbBuilder()
                               .boot(1'000'001, 2'000'002)
                               .user(1'500'000, 1'600'000)
                               .boot(3'000'003)  // crashed: no Logout, then another boot
                               .boot(4'000'004, 5'000'005)
                               .boot(6'000'006)  // running
                               .write_temporary();
  record_boot_sessions(pipeline.tracer, path);
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 5u);
  struct Expected {
    std::int64_t start_us;
    std::int64_t end_us;  // 0: now
    tracing::Status status;
  };
  // The crashed boot takes its end from the next boot: 3'000'003 to 4'000'004, the very time at
  // which the following session starts.
  const Expected expected[] = {
      {1'000'001, 2'000'002, tracing::Status::ok()},
      {3'000'003, 4'000'004, tracing::Status::error("No shutdown time recorded")},
      {4'000'004, 5'000'005, tracing::Status::ok()},
      {6'000'006, 0, tracing::Status::error("Ongoing session")},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spans[i].name, "session");
    // chrono compares the two durations in their common, finer unit, so a time cut to whole
    // seconds or milliseconds would fail.
    EXPECT_EQ(spans[i].start_time.time_since_epoch(),
              std::chrono::microseconds(expected[i].start_us));
    // The running session ends at the clock's time, which cannot be known beforehand, so only its
    // start and status are compared.
    if (expected[i].end_us != 0) {
      EXPECT_EQ(spans[i].end_time.time_since_epoch(),
                std::chrono::microseconds(expected[i].end_us));
    }
    EXPECT_EQ(spans[i].status, expected[i].status);
  }
  EXPECT_TRUE(spans[4].events.empty());
}

TEST(RecordBootSessions, AnUnreadableDatabaseIsFatalAndStillEndsTheRunSpan) {
  RecordingPipeline pipeline;
  testing::CapturedStderr stderr_capture;  // the fatal report
  // A valid database with the wrong table, so the failure comes from the query and not from the
  // file's format.
  const std::string path =
      testing::WtmpdbBuilder().schema("CREATE TABLE other(x)").write_temporary();
  EXPECT_THROW(record_boot_sessions(pipeline.tracer, path), FatalError);
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, "wakemark");
  EXPECT_EQ(spans[0].status,
            tracing::Status::error("could not read the login-accounting database \"" + path +
                                   "\": no such table: wtmp"));
}

// A database that cannot be read past its middle: the sessions read so far, then the open one
// ends with no recorded shutdown (never Unset, at a time the history seems to give), and the run
// span says where the history stopped.
TEST(RecordBootSessions, ADatabaseUnreadableMidwayEndsTheOpenSessionAndSaysSo) {
  // Thousands of rows spread the table over many pages, so that damage in the middle leaves
  // readable rows before it. No boot has a shutdown, so each one is closed by the next.
  testing::WtmpdbBuilder boots;
  for (int i = 0; i < 6000; ++i) {
    boots.boot(i);
  }
  const std::string path = boots.write_temporary();
  {
    // Opening with in as well as out keeps the file's content, where out alone would empty it. The
    // enclosing block closes the stream, so the damage is written before the pass starts.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // Dividing and multiplying again rounds the middle down to a multiple of 4096: for a file of
    // 102400 bytes, 51200 / 4096 is 12, which gives 49152. The file's size does not change.
    file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2 / 4096 * 4096));
    const std::string garbage(4096, '\xa5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  RecordingPipeline pipeline;
  testing::CapturedStderr stderr_capture;  // the fatal report
  EXPECT_THROW(record_boot_sessions(pipeline.tracer, path), FatalError);
  const auto spans = pipeline.flushed_spans();
  // How many sessions come before the damage depends on the database's layout, so the test asks
  // only for two of them and the run span.
  ASSERT_GE(spans.size(), 3u);
  const FinishedSpan& run = spans.back();
  EXPECT_EQ(run.name, "wakemark");
  EXPECT_EQ(run.status, tracing::Status::error("could not read the login-accounting database \"" +
                                               path + "\": database disk image is malformed"));
  // The row at which reading stopped is not fixed either, so the pattern leaves its number open
  // and the whole mention of it optional.
  EXPECT_THAT(event_errors(run),
              ::testing::ElementsAre(::testing::MatchesRegex(
                  "rows( after row [0-9]+)? could not be read: database disk image is malformed")));
  // Stops before the last span, which is the run. The session left open by the failure must look
  // like those cut off by a next boot.
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spans[i].status, tracing::Status::error("No shutdown time recorded"));
  }
}

// A history without boots, then the journal where it keeps them: the journal's sessions, under
// the same run span, and no warning.
TEST(RecordBootSessions, AHistoryWithoutBootsIsFollowedByTheJournal) {
  // Only the first boot has a recorded end, 9 microseconds after its start. The result is empty
  // where the journal cannot be built, and the test is then skipped.
  const std::optional<std::string> journal = testing::JournalBuilder()
                                                 .boot(1'000'000, {5}, 9)
                                                 .boot(2'000'000, {5})
                                                 .boot(3'000'000, {5})
                                                 .write_temporary();
  if (!journal) {
    GTEST_SKIP() << "systemd-journal-remote is not installed here (scripts/setup.sh)";
  }
  RecordingPipeline pipeline;
  // The file holds a valid login record but no boot, which is what sends the pass on to the
  // journal. The empty argument before the journal's path is the hint for a missing file.
  record_boot_sessions(pipeline.tracer, WtmpBuilder().user_process(10, "ops").write_temporary(), {},
                       *journal);
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].status, tracing::Status::ok());
  EXPECT_EQ(spans[0].start_time.time_since_epoch(), std::chrono::seconds(1));
  EXPECT_EQ(spans[0].end_time.time_since_epoch(), std::chrono::microseconds(1'000'009));
  EXPECT_EQ(spans[1].status, tracing::Status::error("No shutdown time recorded"));
  // The second boot has no end of its own and is closed by the third, at 3 seconds.
  EXPECT_EQ(spans[1].end_time.time_since_epoch(), std::chrono::seconds(3));
  EXPECT_EQ(spans[2].status, tracing::Status::error("Ongoing session"));
  EXPECT_EQ(spans[3].name, "wakemark");
  EXPECT_TRUE(spans[3].events.empty());
}

}  // namespace
}  // namespace wakemark::sessions
