// The journal as the boot history, through the built program: every status, and a journal of
// ten thousand boots read whole.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"
#include "support/console_lines.hpp"
#include "support/journal_builder.hpp"

namespace wakemark {
namespace {

using testing::JournalBuilder;

// Writes a journal of ten thousand boots, runs the program on it once and checks the spans it
// prints against times computed from the same formula that built the journal. Each boot must give
// one session span, in boot order, and the run's own span comes last.
TEST(JournalHistoryRun, AJournalsBootsAreSessionsWithEveryStatus) {
  JournalBuilder journal;
  constexpr std::int64_t BOOTS = 10'000;
  for (std::int64_t i = 0; i < BOOTS; ++i) {
    // Every third boot crashed (no stop entry); the last is running.
    const bool clean = i % 3 != 1 && i + 1 < BOOTS;
    // Times are in microseconds and boots are 1,000 s apart; a clean boot stops 500 s after its
    // start. Boot 1 has no stop, so its session is expected to end where boot 2 starts.
    journal.boot(1'000'000'000'000 + i * 1'000'000'000, {2'000'000, 3'000'000},
                 clean ? std::optional<std::int64_t>(500'000'000) : std::nullopt);
  }
  const std::optional<std::string> file = journal.write_temporary();
  if (!file) {
    GTEST_SKIP() << "systemd-journal-remote is not installed here (scripts/setup.sh)";
  }
  testing::RunOptions options;
  options.environment = {{"NO_COLOR", "1"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"}};
  const testing::RunResult run = testing::run_wakemark({"-n", "x", "-u", *file}, options);
  EXPECT_THAT(run, testing::ExitedWith(0));
  const auto output = testing::split_console_output(run.standard_output);
  // One span per boot plus the run span; stopping here on a mismatch keeps the indexing and back()
  // below within bounds.
  ASSERT_EQ(output.spans.size(), static_cast<std::size_t>(BOOTS + 1));
  std::size_t ok = 0;
  std::size_t crashed = 0;
  for (std::size_t i = 0; i + 1 < output.spans.size(); ++i) {
    const auto& span = output.spans[i];
    ASSERT_EQ(span["name"], "session");
    const std::int64_t start = 1'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'000'000;
    EXPECT_EQ(span["startTimeUnixNano"], start * 1000) << i;
    // A clean session has no status message, so its absence selects the clean case.
    if (span["status"].contains("message")) {
      const std::string message = span["status"]["message"];
      if (i + 1 == static_cast<std::size_t>(BOOTS)) {
        EXPECT_EQ(message, "Ongoing session");
      } else {
        EXPECT_EQ(message, "No shutdown time recorded") << i;
        EXPECT_EQ(span["endTimeUnixNano"], (start + 1'000'000'000) * 1000) << i;
        ++crashed;
      }
    } else {
      EXPECT_EQ(span["endTimeUnixNano"], (start + 500'000'000) * 1000) << i;
      ++ok;
    }
  }
  // Boots 1, 4, ..., 9997 crashed, which is 3,333, the same as 10,000 / 3 rounded down. The last
  // boot, 9,999, is divisible by 3, so it takes none of them away, and 6,666 clean ones remain.
  EXPECT_EQ(crashed, static_cast<std::size_t>(BOOTS / 3));
  EXPECT_EQ(ok + crashed + 1, static_cast<std::size_t>(BOOTS));
  EXPECT_EQ(output.spans.back()["name"], "wakemark");
  EXPECT_THAT(run.standard_output, ::testing::Not(::testing::HasSubstr(" WARN ")));
}

// libsystemd is loaded to read a journal, and only then: a run over wtmp loads what it did.
TEST(JournalHistoryRun, LibsystemdIsLoadedOnlyToReadAJournal) {
  const std::optional<std::string> file = JournalBuilder().boot(1'000'000, {5}).write_temporary();
  if (!file) {
    GTEST_SKIP() << "systemd-journal-remote is not installed here (scripts/setup.sh)";
  }
  testing::RunOptions options;
  // Makes the dynamic loader list the libraries it looks up on standard error, which both runs are
  // judged by.
  options.environment = {{"LD_DEBUG", "libs"},
                         {"NO_COLOR", "1"},
                         {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"}};
  const testing::RunResult journal = testing::run_wakemark({"-n", "x", "-u", *file}, options);
  const testing::RunResult wtmp = testing::run_wakemark({"-n", "x", "-u", "/dev/null"}, options);
  EXPECT_THAT(journal, testing::ExitedWith(0));
  EXPECT_THAT(wtmp, testing::ExitedWith(0));
  EXPECT_THAT(journal.standard_error, ::testing::HasSubstr("libsystemd.so.0"));
  // The shorter name, without a version, rules out a lookup of any libsystemd.
  EXPECT_THAT(wtmp.standard_error, ::testing::Not(::testing::HasSubstr("libsystemd")));
}

}  // namespace
}  // namespace wakemark
