// How long a writer that does what wtmpdb does at a boot or a login (BEGIN IMMEDIATE, one
// INSERT, COMMIT) waits while wakemark reads a long database and sends its sessions to a
// collector that answers slowly. The reader keeps its shared lock for one range of IDs at a
// time, never while spans wait for the collector, so the wait stays short whatever the collector
// does. Prints the longest wait with its goal, and the spans the collector got of those sent.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "discarding_sink.hpp"
#include "sqlite_execute.hpp"
#include "support/build_paths.hpp"
#include "support/run_binary.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"

namespace {

using wakemark::bench::execute;

using Clock = std::chrono::steady_clock;
constexpr std::int64_t ROWS = 2'000'000;
constexpr std::int64_t ROWS_PER_BOOT = 100;  // a boot, then 99 user sessions
constexpr std::chrono::milliseconds COLLECTOR_DELAY{200};
constexpr double GOAL_MS = 250;

void write_database(const std::string& path) {
  sqlite3* database = nullptr;
  sqlite3_open(path.c_str(), &database);
  execute(database, wakemark::testing::WTMPDB_SCHEMA);
  execute(database, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(database,
                     "INSERT INTO wtmp(Type, User, Login, Logout, TTY) VALUES(?, ?, ?, ?, 'pts/0')",
                     -1, &insert, nullptr);
  for (std::int64_t row = 0; row < ROWS; ++row) {
    const bool boot = row % ROWS_PER_BOOT == 0;
    const std::int64_t login = 1'600'000'000'000'000 + row * 60'000'000;
    sqlite3_bind_int(insert, 1, boot ? 1 : 3);
    sqlite3_bind_text(insert, 2, boot ? "reboot" : "root", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, login);
    sqlite3_bind_int64(insert, 4, login + (boot ? ROWS_PER_BOOT * 60'000'000 - 1 : 30'000'000));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  execute(database, "COMMIT");
  sqlite3_close(database);
}

}  // namespace

// wtmpdb_writer_bench [BINARY]: another build of wakemark may be timed against this one.
int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : ::wakemark::testing::wakemark_binary();
  const std::string path = wakemark::testing::make_temporary_directory() + "/wtmp.db";
  write_database(path);
  wakemark::bench::DiscardingSink sink(COLLECTOR_DELAY);

  wakemark::testing::RunOptions options;
  options.environment = {
      {"OTEL_EXPORTER_OTLP_ENDPOINT", sink.url()}, {"NO_COLOR", "1"}, {"WAKEMARK_LOG", "error"}};
  options.timeout_seconds = 600;
  const auto started = Clock::now();
  auto run = std::async(std::launch::async, [&] {
    return wakemark::testing::run_binary(binary, {"-n", "bench", "-u", path}, options);
  });

  sqlite3* writer = nullptr;
  sqlite3_open(path.c_str(), &writer);
  sqlite3_busy_timeout(writer, 5000);  // as wtmpdb waits
  std::size_t writes = 0;
  double longest_ms = 0;
  std::size_t failed = 0;
  while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const auto begin = Clock::now();
    const bool ok = sqlite3_exec(writer,
                                 "BEGIN IMMEDIATE; INSERT INTO wtmp(Type, User, Login, TTY) "
                                 "VALUES(3, 'bench', 1, 'pts/1'); "
                                 "COMMIT",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
      ++failed;
      sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    longest_ms = std::max(longest_ms,
                          std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    ++writes;
  }
  sqlite3_close(writer);
  const wakemark::testing::RunResult result = run.get();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const std::size_t sessions = static_cast<std::size_t>(ROWS / ROWS_PER_BOOT);
  std::printf(
      "a pass over %lld rows (%zu boots), collector answering after %lld ms: %.2f s, exit %d\n",
      static_cast<long long>(ROWS), sessions, static_cast<long long>(COLLECTOR_DELAY.count()),
      seconds, result.status);
  std::printf("writer: %zu writes, %zu failed, longest wait %.1f ms (goal <= %.0f)\n", writes,
              failed, longest_ms, GOAL_MS);
  std::printf(
      "collector: %zu of %zu spans (%zu lost: the batch processor drops spans for a slow "
      "collector)\n",
      sink.spans(), sessions + 1, sessions + 1 - std::min(sink.spans(), sessions + 1));
  return result.status == 0 && failed == 0 ? 0 : 1;
}
