// wakemark against the OpenTelemetry Collector itself (`make collector`; WAKEMARK_OTELCOL names
// the binary, and the tests skip where it names none): the collector receives the program's
// export and forwards it with its own OTLP/HTTP exporter to the tests' collector, and what
// arrives there must be the run's console lines, field by field.
#include "support/real_collector.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"
#include "realistic_wtmp.hpp"
#include "support/comparable_spans.hpp"
#include "support/fifo.hpp"
#include "support/test_collector.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"

namespace wakemark {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::RealCollector;
using testing::ReceivedRequest;
using testing::RunOptions;
using testing::RunResult;
using testing::TestCollector;
using testing::WtmpBuilder;
using Settings = std::map<std::string, std::string>;

class TheRealCollector : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::real_collector_binary().empty()) {
      GTEST_SKIP() << "the OpenTelemetry Collector is not built here (make collector; "
                      "WAKEMARK_OTELCOL names it)";
    }
  }
};

RunOptions exporting_to(const std::string& url, Settings more = {}) {
  RunOptions options;
  options.environment = std::move(more);
  options.environment["OTEL_EXPORTER_OTLP_ENDPOINT"] = url;
  options.environment["NO_COLOR"] = "1";
  options.timeout_seconds = 120;
  return options;
}

// The spans of every request, whichever encoding carried them.
std::vector<json> received(const std::vector<ReceivedRequest>& requests) {
  std::vector<json> spans;
  for (const ReceivedRequest& request : requests) {
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest body;
    EXPECT_TRUE(testing::parse_otlp_body(request.header("content-type"), request.body, body))
        << request.body.substr(0, 200);
    for (json& span : testing::comparable_otlp_spans(body)) {
      spans.push_back(std::move(span));
    }
  }
  return spans;
}

// Equal, or the first span that differs (a whole list would be unreadable).
void expect_same_spans(std::vector<json> arrived, std::vector<json> written) {
  ASSERT_EQ(arrived.size(), written.size());
  arrived = testing::sorted_by_span_id(std::move(arrived));
  written = testing::sorted_by_span_id(std::move(written));
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    ASSERT_EQ(arrived[i], written[i]) << "span " << i << " of " << arrived.size();
  }
}

struct ThroughTheCollector {
  RunResult run;
  std::vector<json> console;
  std::vector<json> arrived;
  std::vector<ReceivedRequest> requests;
};

// Runs the program against a real collector that forwards to a test collector; the real one is
// stopped afterwards, which sends on all it holds, so that nothing more can arrive.
ThroughTheCollector run_through_the_collector(const std::vector<std::string>& args,
                                              Settings collector_settings = {},
                                              Settings program_settings = {}) {
  TestCollector sink;
  RealCollector collector(sink.base_url() + "/v1/traces", std::move(collector_settings));
  ThroughTheCollector out;
  out.run =
      testing::run_wakemark(args, exporting_to(collector.base_url(), std::move(program_settings)));
  collector.stop();
  out.console = testing::comparable_console_spans(out.run.standard_output);
  out.requests = sink.requests();
  out.arrived = received(out.requests);
  return out;
}

std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string file_with_sessions(int first, int count) {
  WtmpBuilder file;
  for (int i = first; i < first + count; ++i) {
    file.boot(i * 100, i % 1000).shutdown(i * 100 + 50, 999'999 - i % 1000);
  }
  return file.write_temporary();
}

TEST_F(TheRealCollector, ForwardsEverySpanAsTheConsoleWroteIt) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      // Every kind of session (times with microseconds), and a record error on the run span.
      {"a wtmp file",
       {"-n", "myhost", "-u",
        WtmpBuilder()
            .boot(100, 123'456)
            .unknown_type(10)
            .shutdown(200, 7)
            .shutdown(300)
            .boot(400)
            .boot(500, 999'999)
            .write_temporary()},
       0},
      {"a wtmpdb database",
       {"-n", "dbhost", "-u",
        testing::WtmpdbBuilder()
            .boot(100'000'001, 200'000'002)
            .user(150'000'000, 160'000'000)
            .boot(300'000'000)
            .boot(400'000'000)
            .write_temporary()},
       0},
      // The run span with the fatal failure's status.
      {"a missing file", {"-n", "h", "-u", "/nonexistent/wtmp"}, 101},
      {"other service and tracer names",
       {"-n", "h", "--service-name", "svc \"quoted\"", "--tracer-name", "tracer-\u00e9", "-u",
        file_with_sessions(1, 3)},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ThroughTheCollector result = run_through_the_collector(c.args);
    ASSERT_THAT(result.run, testing::ExitedWith(c.status));
    if (c.status == 0) {
      EXPECT_THAT(last_line(result.run.standard_output), HasSubstr("INFO [Ok(()), Ok(())]"));
    }
    ASSERT_FALSE(result.console.empty());
    expect_same_spans(result.arrived, result.console);
  }
}

TEST_F(TheRealCollector, ForwardsTheSameSpansInJson) {
  const ThroughTheCollector result = run_through_the_collector(
      {"-n", "h", "-u",
       WtmpBuilder().boot(100, 5).unknown_type(10).shutdown(200).boot(300).write_temporary()},
      {{"OTELCOL_FORWARD_ENCODING", "json"}});
  ASSERT_THAT(result.run, testing::ExitedWith(0));
  ASSERT_FALSE(result.requests.empty());
  EXPECT_EQ(result.requests[0].header("content-type"), "application/json");
  expect_same_spans(result.arrived, result.console);
}

// The program's batches of 512 are larger than the collector's: it cuts them, and loses nothing.
TEST_F(TheRealCollector, CutsBatchesLargerThanItsOwnAndLosesNothing) {
  const ThroughTheCollector result =
      run_through_the_collector({"-n", "h", "-u", file_with_sessions(0, 2000)},
                                {{"OTELCOL_BATCH_SIZE", "100"}, {"OTELCOL_BATCH_MAX_SIZE", "100"}});
  ASSERT_THAT(result.run, testing::ExitedWith(0));
  EXPECT_EQ(result.run.standard_error, "");
  EXPECT_GE(result.requests.size(), 21u);
  for (const ReceivedRequest& request : result.requests) {
    EXPECT_LE(received({request}).size(), 100u);
  }
  expect_same_spans(result.arrived, result.console);
}

TEST_F(TheRealCollector, TakesTheRealisticHistoryWhole) {
  const std::string path = testing::make_temporary_directory() + "/wtmp";
  bench::write_realistic_wtmp(path, 1'000'000);
  const ThroughTheCollector result = run_through_the_collector({"-n", "h", "-u", path});
  ::unlink(path.c_str());
  ASSERT_THAT(result.run, testing::ExitedWith(0));
  EXPECT_EQ(result.run.standard_error, "");
  EXPECT_THAT(last_line(result.run.standard_output), HasSubstr("INFO [Ok(()), Ok(())]"));
  EXPECT_GT(result.console.size(), 20'000u);
  expect_same_spans(result.arrived, result.console);
}

// The collector's memory_limiter, over its limit from the start, refuses every export.
TEST_F(TheRealCollector, ARefusalOfItsMemoryLimiterIsNamedAndNothingArrives) {
  TestCollector sink;
  RealCollector collector(sink.base_url() + "/v1/traces",
                          {{"OTELCOL_MEMORY_LIMIT_MIB", "2"},
                           {"OTELCOL_MEMORY_SPIKE_LIMIT_MIB", "1"},
                           {"OTELCOL_MEMORY_CHECK_INTERVAL", "10ms"}});
  ASSERT_TRUE(collector.wait_for_log("Refusing data.", std::chrono::seconds(60)))
      << collector.log();
  const RunResult run = testing::run_wakemark({"-n", "h", "-u", file_with_sessions(0, 3)},
                                              exporting_to(collector.base_url()));
  collector.stop();
  ASSERT_THAT(run, testing::ExitedWith(0));
  EXPECT_THAT(last_line(run.standard_output),
              HasSubstr("refused the export: HTTP status 503 Service Unavailable: data refused due "
                        "to high memory usage"));
  EXPECT_TRUE(sink.requests().empty());
}

// A receiver that takes bodies of at most 16 KiB: the first batch (512 spans) is refused, the
// last (the rest and the run span) arrives whole.
TEST_F(TheRealCollector, ABodyOverItsLimitIsNamedAndTheOtherBatchesArrive) {
  const ThroughTheCollector result = run_through_the_collector(
      {"-n", "h", "-u", file_with_sessions(0, 520)}, {{"OTELCOL_MAX_BODY_BYTES", "16384"}});
  ASSERT_THAT(result.run, testing::ExitedWith(0));
  EXPECT_THAT(result.run.standard_error, HasSubstr("HTTP status 400 Bad Request: "));
  EXPECT_THAT(result.run.standard_error, HasSubstr("request body too large"));
  EXPECT_THAT(last_line(result.run.standard_output), HasSubstr("INFO [Ok(()), Ok(())]"));
  ASSERT_EQ(result.console.size(), 521u);
  expect_same_spans(result.arrived,
                    std::vector<json>(result.console.begin() + 512, result.console.end()));
}

// The collector stops while the program runs (its history comes through a FIFO, a batch at a
// time) and starts again: the batch sent meanwhile is named as failed, and the others arrive.
TEST_F(TheRealCollector, StoppedAndStartedAgainDuringARunLosesOnlyTheBatchSentMeanwhile) {
  TestCollector sink;
  RealCollector collector(sink.base_url() + "/v1/traces");
  const std::string fifo = testing::make_temporary_directory() + "/wtmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::mutex lock;
  std::condition_variable changed;
  std::string standard_error;
  // Only full batches go before the end; the flush sends the rest.
  RunOptions options = exporting_to(collector.base_url(), {{"OTEL_BSP_SCHEDULE_DELAY", "600000"}});
  options.on_standard_error = [&](const std::string& text) {
    const std::lock_guard guard(lock);
    standard_error = text;
    changed.notify_all();
  };
  RunResult run;
  // Joined however the test ends: the history's end (the FIFO closed) ends the program.
  std::jthread program([&] { run = testing::run_wakemark({"-n", "h", "-u", fifo}, options); });
  const int fd = testing::open_fifo_for_writing(fifo);
  ASSERT_GE(fd, 0);
  std::unique_ptr<const int, void (*)(const int*)> closes_the_fifo(
      &fd, [](const int* f) { ::close(*f); });
  const auto feed = [&](int first) {
    WtmpBuilder part;
    for (int i = first; i < first + 512; ++i) {
      part.boot(i * 100).shutdown(i * 100 + 50);
    }
    const std::string bytes = part.bytes();
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  const auto wait_for_spans = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received(sink.requests()).size() < count &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return received(sink.requests()).size();
  };

  EXPECT_TRUE(feed(0));
  EXPECT_EQ(wait_for_spans(512), 512u);
  collector.stop();
  EXPECT_TRUE(feed(512));
  {
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] {
      return standard_error.find("Connection refused") != std::string::npos;
    })) << standard_error;
  }
  collector.start();
  EXPECT_TRUE(feed(1024));
  closes_the_fifo.reset();
  program.join();
  collector.stop();

  ASSERT_THAT(run, testing::ExitedWith(0));
  EXPECT_THAT(run.standard_error,
              HasSubstr("OpenTelemetry trace error occurred. error sending request for url (" +
                        collector.base_url() +
                        "/v1/traces): error trying to connect: tcp connect error: Connection "
                        "refused (os error 111)\n"));
  EXPECT_THAT(last_line(run.standard_output), HasSubstr("INFO [Ok(()), Ok(())]"));
  std::vector<json> written = testing::comparable_console_spans(run.standard_output);
  ASSERT_EQ(written.size(), 3 * 512u + 1);
  written.erase(written.begin() + 512, written.begin() + 1024);
  expect_same_spans(received(sink.requests()), written);
}

}  // namespace
}  // namespace wakemark
