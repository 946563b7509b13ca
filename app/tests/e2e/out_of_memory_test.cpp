// Memory that runs out while the history is read ends the run as a history that cannot be read
// does: a panic record naming the history and its size, the run span ended with that error and
// exported, exit 101; never an abort. The program runs under an address-space limit (prlimit)
// on one CPU, so that its start-up takes the same room every time: the least limit under which
// it reads a small database is found first, and a database whose boot rows need some 10 MB more
// to be put in time order is then read under that limit and a few MB.

#include <sched.h>

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"
#include "support/build_paths.hpp"
#include "support/console_lines.hpp"
#include "support/wtmpdb_builder.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using testing::run_wakemark;
using testing::RunOptions;

constexpr std::int64_t MIB = 1024 * 1024;

std::size_t first_allowed_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        return cpu;
      }
    }
  }
  return 0;
}

testing::RunResult run_limited(std::int64_t address_space, const std::string& history) {
  RunOptions options;
  // One arena: the room a run takes does not depend on which threads allocate first.
  options.environment = {{"NO_COLOR", "1"},
                         {"MALLOC_ARENA_MAX", "1"},
                         {"OTEL_EXPORTER_OTLP_ENDPOINT", testing::shared_collector().base_url()}};
  return testing::run_binary("/usr/bin/prlimit",
                             {"--as=" + std::to_string(address_space), "taskset", "-c",
                              std::to_string(first_allowed_cpu()),
                              ::wakemark::testing::wakemark_binary(), "-n", "x", "-u", history},
                             options);
}

std::string database_of_boots(std::int64_t boots) {
  const std::string path = testing::WtmpdbBuilder().write_temporary();
  testing::SqliteConnection database(path);
  database.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(boots) +
      ") INSERT INTO wtmp(ID, Type, User, Login, Logout, TTY) SELECT i, 1, 'reboot', "
      "1700000000000000 + i * 1000000, 1700000000000000 + i * 1000000 + 500000, '~' FROM n");
  return path;
}

TEST(OutOfMemory, WhileTheHistoryIsReadIsAFatalFailureNotAnAbort) {
#ifdef WAKEMARK_TESTS_EMULATED
  GTEST_SKIP() << "under an emulator the address-space limit cuts the emulator's own memory too";
#endif
  const std::string small = database_of_boots(10);
  // The least limit, to a MiB, under which the small database is read as usual.
  std::int64_t low = 8 * MIB, high = 1024 * MIB;
  // As usual: every thread started, every span exported both ways.
  const auto reads_as_usual = [&](std::int64_t limit) {
    const testing::RunResult run = run_limited(limit, small);
    return run.status == 0 && run.standard_error.empty() &&
           run.standard_output.find("INFO [Ok(()), Ok(())]") != std::string::npos;
  };
  if (!reads_as_usual(high)) {
    GTEST_SKIP()
        << "the program does not run under an address-space limit of 1 GiB here (a sanitizer's "
           "shadow memory, or an emulator, takes more)";
  }
  while (high - low > MIB) {
    const std::int64_t middle = low + (high - low) / 2;
    (reads_as_usual(middle) ? high : low) = middle;
  }
  const std::string large = database_of_boots(500'000);  // some 12 MB of boot rows to order
  const testing::RunResult result = run_limited(high + 4 * MIB, large);
  EXPECT_THAT(result, testing::ExitedWith(101));
  EXPECT_THAT(result.standard_output,
              HasSubstr(" ERROR thread 'main' panicked at 'memory ran out while reading the "
                        "login-accounting history \"" +
                        large + "\" ("));
  EXPECT_THAT(result.standard_error, ::testing::Not(HasSubstr("terminate called")));
  const auto output = testing::split_console_output(result.standard_output);
  ASSERT_FALSE(output.spans.empty());
  EXPECT_EQ(output.spans.back()["name"], "wakemark");
  EXPECT_EQ(output.spans.back()["status"]["code"], 1);  // error, as the console numbers them
  EXPECT_THAT(output.spans.back()["status"]["message"].get<std::string>(),
              HasSubstr("memory ran out"));
}

}  // namespace
}  // namespace wakemark
