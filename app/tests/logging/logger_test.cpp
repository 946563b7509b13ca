/*
 * Sends records through loggers that write to in-memory descriptors and reads back the text. Two
 * tests build the logger from a made-up environment; the journal test constructs it directly, to
 * fix the clock and choose the journal setting. The last two call install_log, whose effect is on
 * the whole process, and so run in child processes that report through their exit status and
 * stderr.
 */
#include "logging/logger.hpp"

#include <cstdio>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "logging/log.hpp"
#include "support/fake_environment.hpp"
#include "support/memory_fd.hpp"

namespace wakemark::logging {
namespace {

using namespace std::chrono;

const LogTime FIXED = sys_days(2024y / March / 1) + 7h + 15min + 42s + microseconds(123456);

TEST(Logger, NoColorDecidesTheStylesWhateverTheOutputIs) {
  // An empty NO_COLOR counts as not set, so colour stays on.
  const std::pair<std::map<std::string, std::string>, bool> cases[] = {
      {{}, true}, {{{"NO_COLOR", "1"}}, false}, {{{"NO_COLOR", ""}}, true}};
  for (const auto& [env, colour] : cases) {
    testing::MemoryFd out;  // a file, not a terminal
    const Logger logger = logger_from_environment(testing::environment_of(env), out.fd());
    logger.write(Record{Level::Info, "wakemark", Message("hello"), {}, {}});
    EXPECT_EQ(out.text().find('\x1b') != std::string::npos, colour);
    // With colour on, the reset sequence stands between the level and the message, so the expected
    // ending has to include it.
    EXPECT_THAT(out.text(),
                ::testing::EndsWith(" INFO" + std::string(colour ? "\x1b[0m" : "") + " hello\n"));
  }
}

TEST(Logger, WritesOnlyWhatTheFilterAdmits) {
  testing::MemoryFd out;
  const Logger logger = logger_from_environment(
      testing::environment_of({{"WAKEMARK_LOG", "warn,runtime=debug"}, {"NO_COLOR", "1"}}),
      out.fd());
  logger.write(Record{Level::Info, "wakemark", Message("no"), {}, {}});
  logger.write(Record{Level::Debug, "runtime", Message("yes"), {}, {}});
  logger.write(Record{Level::Trace, "runtime", Message("no"), {}, {}});
  logger.write(Record{Level::Error, "panic", Message("yes too"), {}, {}});
  // The expression must match the whole output, so a line too many or a changed order fails. The
  // leading part of each line stays open because the clock is the real one here.
  EXPECT_THAT(out.text(), ::testing::MatchesRegex("[^\n]*DEBUG yes\n[^\n]*ERROR yes too\n"));
}

// Where the output is the journal, each line of a record carries its priority, and a record may
// name a priority of its own there; elsewhere lines are exactly as they were.
TEST(Logger, InTheJournalEveryLineCarriesItsPriority) {
  testing::MemoryFd out;
  const Logger logger(
      Filter::parse("trace", [](const std::string&) {}), false, out.fd(), [] { return FIXED; },
      true);
  // The message spans two lines and each gets <3>, although only the first has a time and a level.
  logger.write(Record{Level::Error, "panic", Message("panicked at x\n   0: frame"), {}, {}});
  logger.write(Record{Level::Warn, "wakemark", Message("careful"), {}, {}});
  logger.write(Record{Level::Info, "wakemark", Message("hello"), {}, {}});
  // Its own priority changes only the prefix: the record goes out as <4> while its text still
  // reads INFO.
  Message flush("[Err(...)]");
  flush.journal_level = Level::Warn;
  logger.write(Record{Level::Info, "wakemark", flush, {}, {}});
  logger.write(Record{Level::Debug, "runtime", Message("detail"), {}, {}});
  EXPECT_EQ(out.text(),
            "<3>2024-03-01T07:15:42.123456Z ERROR panicked at x\n<3>   0: frame\n"
            "<4>2024-03-01T07:15:42.123456Z  WARN careful\n"
            "<6>2024-03-01T07:15:42.123456Z  INFO hello\n"
            "<4>2024-03-01T07:15:42.123456Z  INFO [Err(...)]\n"
            "<7>2024-03-01T07:15:42.123456Z DEBUG detail\n");
  testing::MemoryFd plain;
  const Logger elsewhere(Filter::parse("trace", [](const std::string&) {}), false, plain.fd(),
                         [] { return FIXED; });
  // Without the journal setting the same record has no prefix, and its own priority leaves no
  // trace.
  elsewhere.write(Record{Level::Info, "wakemark", flush, {}, {}});
  EXPECT_EQ(plain.text(), "2024-03-01T07:15:42.123456Z  INFO [Err(...)]\n");
}

// In a child process: installing changes the whole process for good.
TEST(LoggerDeathTest, RecordsAboveTheCeilingAreNeverBuilt) {
  // The child's variables are out of the parent's reach, so the result travels as the exit status:
  // 7 if only the Warn callable ran, otherwise 1.
  EXPECT_EXIT(
      {
        install_log(testing::environment_of({{"WAKEMARK_LOG", "warn"}}));
        bool info_built = false;
        bool warn_built = false;
        log(Level::Info, "wakemark", [&] {
          info_built = true;
          return "info";
        });
        log(Level::Warn, "elsewhere", [&] {
          warn_built = true;
          return "warn";
        });
        std::_Exit(!info_built && warn_built ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(LoggerDeathTest, SecondInstallationIsFatal) {
  EXPECT_EXIT(
      {
        install_log(testing::environment_of({{"WAKEMARK_LOG", "off"}}));
        try {
          // The first installation counts even though its filter is "off", so this one must throw.
          install_log(testing::environment_of({}));
        } catch (const FatalError& error) {
          // EXPECT_EXIT matches its pattern against the child's stderr, so the error's text has to
          // be printed there before the exit.
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(FATAL_EXIT_STATUS);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "^Unable to install global subscriber: ");
}

}  // namespace
}  // namespace wakemark::logging
