#include "export/console/console_span_exporter.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/logger.hpp"
#include "support/memory_fd.hpp"
#include "support/span_fixtures.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::span_export {
namespace {

using testing::MemoryFd;
using testing::run_span_fixture;
using testing::session_span_fixture;
using tracing::FinishedSpan;
using tracing::Status;

// Nanoseconds since 1970. T2 is 3600.5 s after T1, so the readable end time differs from the start
// in its hour and also has a millisecond part: 22:13:20.000 becomes 23:13:20.500.
constexpr std::int64_t T1 = 1'700'000'000'000'000'000;
constexpr std::int64_t T2 = 1'700'003'600'500'000'000;

tracing::TraceResult export_now(ConsoleSpanExporter& exporter, std::vector<FinishedSpan> batch) {
  std::optional<tracing::TraceResult> result;
  exporter.export_batch(tracing::share_all(std::move(batch)),
                        [&](tracing::TraceResult r) { result.emplace(std::move(r)); });
  return std::move(*result);
}

// The exporter is declared after the descriptor it writes to, so it is destroyed first.
std::string print(FinishedSpan span) {
  MemoryFd out;
  ConsoleSpanExporter exporter(out.fd());
  EXPECT_TRUE(export_now(exporter, {std::move(span)}).ok());
  return out.text();
}

TEST(ConsoleSpanExporter, AfterShutdownNothingIsWritten) {
  MemoryFd out;
  ConsoleSpanExporter exporter(out.fd());
  exporter.shutdown();
  const tracing::TraceResult result = export_now(exporter, {run_span_fixture()});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "Exporter console encountered the following error(s): exporter is shut down");
  EXPECT_EQ(out.text(), "");
}

TEST(ConsoleSpanExporter, FailedWriteReturnsTheStreamErrorAndTheNextSpanIsTried) {
  // By default a write to a pipe without a reader ends the process; with the signal ignored, the
  // write returns EPIPE, which is the error expected below. The setting stays in force for later
  // tests in this process.
  signal(SIGPIPE, SIG_IGN);  // as the program does at start
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  ConsoleSpanExporter exporter(pipe_fds[1]);
  // The second round has to fail with the same stream error, which shows that the exporter tried
  // to write again and didn't shut itself down after the first failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const tracing::TraceResult result = export_now(exporter, {run_span_fixture()});
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().text(), ::testing::EndsWith("Broken pipe (os error 32)"));
  }
  close(pipe_fds[1]);
}

// A descriptor in non-blocking mode, read slowly: every line goes out whole, in order, and every
// export succeeds, whether lines are written one by one or held and written together.
TEST(ConsoleSpanExporter, ANonBlockingDescriptorReadSlowlyGetsEveryLineWhole) {
  constexpr int SPANS = 400;  // about 200 KB: several times a pipe's buffer
  MemoryFd expected_out;
  ConsoleSpanExporter expected(expected_out.fd());
  for (int i = 0; i < SPANS; ++i) {
    ASSERT_TRUE(export_now(expected, {session_span_fixture(T1, T2, Status::ok())}).ok());
  }
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "one by one");
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    // Only the write end: the two ends of a pipe have separate status flags, so read() in the
    // thread below still waits for data.
    ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string received;
    // Takes at most 4096 bytes per millisecond, so the writer fills the pipe and meets a write
    // that can't proceed. The loop ends when read() returns 0, once the write end is closed.
    std::thread reader([&] {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    {
      // The inner scope destroys the exporter before its descriptor is closed.
      ConsoleSpanExporter exporter(pipe_fds[1]);
      std::size_t succeeded = 0;
      if (held) {
        (void)exporter.hold_output();
      }
      for (int i = 0; i < SPANS; ++i) {
        exporter.export_batch(tracing::share_all({session_span_fixture(T1, T2, Status::ok())}),
                              [&](tracing::TraceResult r) { succeeded += r.ok() ? 1u : 0u; });
      }
      // Called in both modes, so without held output it must add nothing. The count is read after
      // it, because a held line can't be known to have gone out before it is written.
      exporter.write_held_output();
      EXPECT_EQ(succeeded, static_cast<std::size_t>(SPANS));
    }
    // This order matters: closing the write end lets the reader finish, join() makes received
    // readable without a race, and only then may the descriptor the thread was using be closed.
    close(pipe_fds[1]);
    reader.join();
    close(pipe_fds[0]);
    EXPECT_EQ(received, expected_out.text());
  }
}

// For a forked child: its writes to files stop at `bytes` (as on a full disk) until lift().
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &limit_);
    unlimited_ = limit_.rlim_cur;
    limit_.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit_);
    signal(SIGXFSZ, SIG_IGN);
  }
  void lift() {
    limit_.rlim_cur = unlimited_;
    setrlimit(RLIMIT_FSIZE, &limit_);
  }

 private:
  rlimit limit_{};
  rlim_t unlimited_ = 0;
};

// A write that stops part-way (here at a file size limit) fails only the exports whose lines did
// not go out whole, and the next document starts on a line of its own.
TEST(ConsoleSpanExporter, AWriteCutShortFailsOnlyTheLinesItCutAndTheNextStartsAfresh) {
  const std::string line = print(session_span_fixture(T1, T2, Status::ok()));
  const std::string path = testing::make_temporary_directory() + "/out";
  const pid_t child = fork();
  if (child == 0) {
    // The limit falls inside the second of three held lines.
    FileSizeLimit limit(line.size() + line.size() / 2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ConsoleSpanExporter exporter(fd);
    int results = 0;
    (void)exporter.hold_output();
    for (int i = 0; i < 3; ++i) {
      exporter.export_batch(
          tracing::share_all({session_span_fixture(T1, T2, Status::ok())}),
          [&results, i](tracing::TraceResult r) { results |= r.ok() ? 1 << i : 0; });
    }
    exporter.write_held_output();
    limit.lift();
    results |= export_now(exporter, {session_span_fixture(T1, T2, Status::ok())}).ok() ? 1 << 3 : 0;
    _exit(results);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0b1001)
      << "the first and the last export succeed, the two cut ones fail";
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t cut = line.size() + line.size() / 2;
  EXPECT_EQ(text, line + line.substr(0, cut - line.size()) + "\n" + line);
}

// A diagnostic line after a span line that a write cut short starts on a line of its own, as
// the next span line does: the log and the console share what the descriptor last ended with.
TEST(ConsoleSpanExporter, ALogLineAfterACutSpanLineStartsOnALineOfItsOwn) {
  const std::string line = print(session_span_fixture(T1, T2, Status::ok()));
  const std::string path = testing::make_temporary_directory() + "/out";
  const pid_t child = fork();
  if (child == 0) {
    FileSizeLimit limit(line.size() / 2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ConsoleSpanExporter exporter(fd);
    const bool cut = !export_now(exporter, {session_span_fixture(T1, T2, Status::ok())}).ok();
    limit.lift();
    const logging::Logger log(logging::Filter::parse("info", [](const std::string&) {}), false, fd,
                              [] { return logging::LogTime{}; });
    const logging::Message message("[Ok(()), Ok(())]");
    const std::vector<logging::ScopeInfo> no_scopes;
    log.write({logging::Level::Info, "wakemark", message, no_scopes, SourcePosition::current()});
    _exit(cut ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the span line was not cut";
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(text.size(), line.size() / 2 + 1);
  EXPECT_EQ(text.substr(0, line.size() / 2 + 1), line.substr(0, line.size() / 2) + "\n");
  EXPECT_THAT(text.substr(line.size() / 2 + 1), ::testing::EndsWith("INFO [Ok(()), Ok(())]\n"));
}

}  // namespace
}  // namespace wakemark::span_export
