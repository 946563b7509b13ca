/*
 * Runs the built program against collectors inside the test and compares what arrives there with
 * what the program prints. A test writes a login history, runs the program with settings from the
 * environment or the command line, then looks at the exit status, the error stream, the console
 * lines and the received requests. A history of n sessions gives n + 1 spans, the extra one being
 * the program's own. In the printed flush results the collector's comes first and the console's
 * second.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "support/build_paths.hpp"
#include "support/console_lines.hpp"
#include "support/fifo.hpp"
#include "support/test_collector.hpp"
#include "support/wtmp_builder.hpp"
#include "tracing/ids.hpp"

namespace wakemark {
namespace {

using testing::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReceivedRequest;
using testing::run_wakemark;
using testing::RunOptions;
using testing::TestCollector;
using testing::WtmpBuilder;
namespace otlp = opentelemetry::proto;

// The console's hex form of an id sent as bytes.
template <typename Id>
std::string hex(const std::string& bytes) {
  // Starts as all zeros, so an id that arrives too short is padded and one that is too long is
  // cut; either then differs from the console's text.
  Id id{};
  // An indexed loop: g++ 12 for aarch64 takes std::copy_n here for an overflow (at -O3).
  for (std::size_t i = 0; i < id.size() && i < bytes.size(); ++i) {
    // char may be signed; the cast keeps bytes from 0x80 upwards as they are.
    id[i] = static_cast<unsigned char>(bytes[i]);
  }
  return tracing::to_hex(id);
}

// The spans of every request, in arrival order.
std::vector<otlp::trace::v1::Span> received_spans(const std::vector<ReceivedRequest>& requests) {
  std::vector<otlp::trace::v1::Span> spans;
  for (const ReceivedRequest& request : requests) {
    otlp::collector::trace::v1::ExportTraceServiceRequest body;
    // A body that does not parse fails the test, but the helper goes on with whatever was read.
    EXPECT_TRUE(body.ParseFromString(request.body));
    for (const auto& resource_spans : body.resource_spans()) {
      for (const auto& scope_spans : resource_spans.scope_spans()) {
        spans.insert(spans.end(), scope_spans.spans().begin(), scope_spans.spans().end());
      }
    }
  }
  return spans;
}

// Counts the resource entries of each request, not the spans inside them. The two are equal
// because the exporter sends each span in an entry of its own; if it grouped spans by resource,
// the counts expected below would no longer hold.
std::vector<int> spans_per_request(const std::vector<ReceivedRequest>& requests) {
  std::vector<int> counts;
  for (const ReceivedRequest& request : requests) {
    otlp::collector::trace::v1::ExportTraceServiceRequest body;
    EXPECT_TRUE(body.ParseFromString(request.body));
    counts.push_back(body.resource_spans_size());
  }
  return counts;
}

std::string file_with_sessions(int sessions) {
  WtmpBuilder file;
  for (int i = 0; i < sessions; ++i) {
    // Sessions do not overlap and each is closed: the third one, i = 2, boots at 200 and shuts
    // down at 250.
    file.boot(i * 100).shutdown(i * 100 + 50);
  }
  return file.write_temporary();
}

// Settings for a run that exports to the given collector. The endpoint and NO_COLOR are written
// after the extra variables and so win over them; without colour codes the log lines can be
// compared as plain text.
RunOptions with_collector(const std::string& url, std::map<std::string, std::string> more = {}) {
  RunOptions options;
  options.environment = std::move(more);
  options.environment["OTEL_EXPORTER_OTLP_ENDPOINT"] = url;
  options.environment["NO_COLOR"] = "1";
  return options;
}

// Counts where the text occurs, not whole lines, so a part of a line is enough to search for.
std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST(CollectorExport, SpansArriveInOneRequestAndEqualTheConsoleLines) {
  TestCollector collector;
  // The second boot has no shutdown after it, which makes its session an ongoing one.
  const std::string path = WtmpBuilder().boot(100).shutdown(200).boot(300, 5).write_temporary();
  const auto result =
      run_wakemark({"-n", "myhost", "-u", path}, with_collector(collector.base_url()));
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  const auto console = testing::split_console_output(result.standard_output);
  // The flush results are the last line printed, with one Ok for each of the two processors.
  EXPECT_THAT(console.other_lines.back(), HasSubstr("INFO [Ok(()), Ok(())]"));

  const std::vector<ReceivedRequest> requests = collector.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/traces");
  const auto spans = received_spans(requests);
  // Two sessions and the program's own span.
  ASSERT_EQ(spans.size(), 3u);
  ASSERT_EQ(console.spans.size(), 3u);
  // Compares by position, which works because both outputs list the spans in the order they ended.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& line = console.spans[i];
    EXPECT_EQ(spans[i].name(), line["name"].get<std::string>());
    EXPECT_EQ(hex<tracing::TraceId>(spans[i].trace_id()), line["traceId"].get<std::string>());
    EXPECT_EQ(hex<tracing::SpanId>(spans[i].span_id()), line["spanId"].get<std::string>());
    EXPECT_EQ(spans[i].start_time_unix_nano(), line["startTimeUnixNano"].get<std::uint64_t>());
    EXPECT_EQ(spans[i].end_time_unix_nano(), line["endTimeUnixNano"].get<std::uint64_t>());
    // The console line leaves out an empty message, while the protobuf getter returns an empty
    // string for it.
    EXPECT_EQ(spans[i].status().message(), line["status"].value("message", ""));
  }
  EXPECT_EQ(spans[0].status().code(), otlp::trace::v1::Status::STATUS_CODE_OK);
  EXPECT_EQ(spans[1].status().code(), otlp::trace::v1::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(spans[1].status().message(), "Ongoing session");
  EXPECT_EQ(spans[2].name(), "wakemark");
  // The program's span is the parent of the sessions and ends after them, so it comes last.
  EXPECT_EQ(spans[0].parent_span_id(), spans[2].span_id());
}

TEST(CollectorExport, FullBatchesGoOutAtTheirSizeAndTheRestAtTheFlush) {
  TestCollector collector;
  // 1199 sessions and the program's span make 1200: two full batches of 512 and a rest of 176 that
  // only the flush sends.
  const auto result = run_wakemark({"-n", "x", "-u", file_with_sessions(1199)},
                                   with_collector(collector.base_url()));
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  EXPECT_THAT(spans_per_request(collector.requests()), ElementsAre(512, 512, 176));
}

TEST(CollectorExport, BatchSizeIsLoweredToTheQueueSize) {
  TestCollector collector;
  // The batch size asked for, 4096, is more than the default queue of 2048 can hold, so no request
  // may carry more than 2048 spans.
  const auto result = run_wakemark(
      {"-n", "x", "-u", file_with_sessions(2100)},
      with_collector(collector.base_url(), {{"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "4096"}}));
  ASSERT_THAT(result, testing::ExitedWith(0));
  const std::vector<int> counts = spans_per_request(collector.requests());
  // max_element returns the end iterator for an empty vector, which must not be dereferenced.
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 2048);
  const std::size_t lost = count_lines(result.standard_error, "channel is full");
  // The pass may outrun the export and lose spans to a full queue. How many depends on timing, so
  // only the sum is fixed: 2100 sessions and the program's span.
  EXPECT_EQ(static_cast<std::size_t>(std::accumulate(counts.begin(), counts.end(), 0)) + lost,
            2101u);
}

TEST(CollectorExport, UnreachableCollectorFailsTheFlushQuietlyAndShutsDownCleanly) {
  const testing::RefusingPort refusing;
  const auto result =
      run_wakemark({"-n", "x", "-u", file_with_sessions(3)}, with_collector(refusing.base_url()));
  ASSERT_THAT(result, testing::ExitedWith(0));
  // The failure shows up in the flush results alone; nothing goes to the error stream.
  EXPECT_EQ(result.standard_error, "");
  const auto console = testing::split_console_output(result.standard_output);
  // The console processor is not affected by the failed export and prints all 3 + 1 spans.
  EXPECT_EQ(console.spans.size(), 4u);
  // 111 is the Linux number for a refused connection, so this text is tied to that platform. The
  // second result stays Ok.
  EXPECT_THAT(
      console.other_lines.back(),
      HasSubstr(
          "INFO [Err(Other(\"error sending request for url (" + refusing.base_url() +
          "/v1/traces): error trying to connect: tcp connect error: Connection refused (os error "
          "111)\")), Ok(())]"));
}

TEST(CollectorExport, RefusingCollectorGivesAnErrorNamingTheStatus) {
  TestCollector collector;
  // Every request gets the same refusal, so the only batch of this short run fails with it.
  collector.answer_with([](const ReceivedRequest&) { return Answer{503, "", "", {}}; });
  const auto result =
      run_wakemark({"-n", "x", "-u", file_with_sessions(1)}, with_collector(collector.base_url()));
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_THAT(result.standard_output,
              HasSubstr("refused the export: HTTP status 503 Service Unavailable\")), Ok(())]"));
}

TEST(CollectorExport, SilentCollectorDelaysTheFlushByOneExportTimeout) {
  testing::SilentCollector silent;
  const auto started = std::chrono::steady_clock::now();
  const auto result = run_wakemark(
      {"-n", "x", "-u", file_with_sessions(2)},
      with_collector(silent.base_url(),
                     {{"OTEL_BSP_EXPORT_TIMEOUT", "1000"}, {"OTEL_EXPORTER_OTLP_TIMEOUT", "1"}}));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  // Only a lower bound: the flush has to wait the full timeout, and a busy machine may take
  // longer.
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  const auto console = testing::split_console_output(result.standard_output);
  EXPECT_EQ(console.spans.size(), 3u);
  // The processor's timeout is given as 1000 milliseconds and shown in whole seconds, hence "1
  // seconds". The error is its ExportTimedOut and not one from the HTTP client.
  EXPECT_THAT(
      console.other_lines.back(),
      HasSubstr("INFO [Err(ExportTimedOut(\"Exporting timed out after 1 seconds\")), Ok(())]"));
}

TEST(CollectorExport, FullQueueLosesSpansWithOneLineEachAndDeliversTheRest) {
  TestCollector collector;
  // Each answer takes 20 ms, far longer than reading a session, so a queue of 8 fills up while an
  // export is under way.
  collector.answer_with([](const ReceivedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Answer{200, "", "", {}};
  });
  const int sessions = 400;
  const auto result =
      run_wakemark({"-n", "x", "-u", file_with_sessions(sessions)},
                   with_collector(collector.base_url(), {{"OTEL_BSP_MAX_QUEUE_SIZE", "8"}}));
  ASSERT_THAT(result, testing::ExitedWith(0));
  const std::size_t lost = count_lines(result.standard_error,
                                       "OpenTelemetry trace error occurred. cannot send message to "
                                       "batch processor as the channel is full\n");
  // Without a single loss the sums below would say nothing about a full queue.
  EXPECT_GT(lost, 0u);
  const std::size_t delivered = received_spans(collector.requests()).size();
  // Each span was either delivered or has its own line on the error stream: 401 together.
  EXPECT_EQ(delivered + lost, static_cast<std::size_t>(sessions) + 1);
  // The loss concerns the collector's queue only; the console still shows all 401 spans.
  EXPECT_EQ(testing::split_console_output(result.standard_output).spans.size(),
            static_cast<std::size_t>(sessions) + 1);
}

TEST(CollectorExport, ConcurrentExportsDeliverEverySpanExactlyOnce) {
  TestCollector collector;
  // The delay keeps several exports in flight at once. In batches of 16 the 601 spans need at
  // least 38 requests.
  collector.answer_with([](const ReceivedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Answer{200, "", "", {}};
  });
  const int sessions = 600;
  const auto result = run_wakemark(
      {"-n", "x", "-u", file_with_sessions(sessions)},
      with_collector(collector.base_url(), {{"OTEL_BSP_MAX_CONCURRENT_EXPORTS", "4"},
                                            {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "16"}}));
  ASSERT_THAT(result, testing::ExitedWith(0));
  // No line about a full channel: the default queue of 2048 has room for all 601 spans.
  EXPECT_EQ(result.standard_error, "");
  std::set<std::string> ids;
  const auto spans = received_spans(collector.requests());
  for (const auto& span : spans) {
    ids.insert(span.span_id());
  }
  EXPECT_EQ(spans.size(), static_cast<std::size_t>(sessions) + 1);
  // A set drops duplicates, so equal sizes mean that no span was sent twice. The order is not
  // checked, as concurrent requests may arrive in any order.
  EXPECT_EQ(ids.size(), spans.size());
}

// A pass that lasts several timer periods, each tick exporting to a collector that takes its
// time: neither the ticks nor the exports in flight may make the queue refuse a span.
TEST(CollectorExport, PacedPassWithSlowCollectorLosesNothing) {
  TestCollector collector;
  // An answer takes longer than the 100 ms between two timer ticks, so ticks come while an export
  // is still in flight.
  collector.answer_with([](const ReceivedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return Answer{200, "", "", {}};
  });
  // Reading from a FIFO lets the feeder below set the pace of the pass, which a regular file would
  // not.
  const std::string fifo = testing::make_temporary_directory() + "/wtmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int sessions = 12;
  // 12 pairs with a pause of 60 ms after each last about 720 ms, roughly seven periods of the 100
  // ms timer.
  std::thread feeder([&] {
    const int fd = testing::open_fifo_for_writing(fifo);
    // If the FIFO cannot be opened the thread ends, so that the join below returns.
    if (fd < 0) {
      return;
    }
    for (int i = 0; i < sessions; ++i) {
      const std::string pair = WtmpBuilder().boot(i * 100).shutdown(i * 100 + 50).bytes();
      // A short write would leave half a record behind, so the feeder stops. Closing the
      // descriptor after the loop gives the program the end of its input.
      if (::write(fd, pair.data(), pair.size()) != static_cast<ssize_t>(pair.size())) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ::close(fd);
  });
  const auto result =
      run_wakemark({"-n", "x", "-u", fifo},
                   with_collector(collector.base_url(), {{"OTEL_BSP_SCHEDULE_DELAY", "100"}}));
  // Joined before the first ASSERT: that one returns from the test on failure, and destroying a
  // thread that is still joinable terminates the process.
  feeder.join();
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  EXPECT_THAT(testing::split_console_output(result.standard_output).other_lines.back(),
              HasSubstr("INFO [Ok(()), Ok(())]"));
  EXPECT_EQ(received_spans(collector.requests()).size(), static_cast<std::size_t>(sessions) + 1);
}

// Room is not set aside for the settings: a queue and batches that could hold a billion spans
// cost what the spans that come cost, and the run ends as with the defaults.
TEST(CollectorExport, HugeQueueAndBatchSettingsBehaveLikeTheDefaults) {
  TestCollector collector;
  const auto result = run_wakemark(
      {"-n", "x", "-u", file_with_sessions(50)},
      with_collector(collector.base_url(), {{"OTEL_BSP_MAX_QUEUE_SIZE", "1000000000"},
                                            {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "1000000000"}}));
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  EXPECT_THAT(testing::split_console_output(result.standard_output).other_lines.back(),
              HasSubstr("INFO [Ok(()), Ok(())]"));
  // 50 sessions and the program's span go out together at the flush, since the batch size is never
  // reached.
  EXPECT_THAT(spans_per_request(collector.requests()), ElementsAre(51));
}

// The program exits right after its last export: answered at once, or abandoned at its
// timeout (with info filtered out there is no flush, so that export is the shutdown's). The
// HTTP client finishing it must not outlive what the exit tears down. Run often, since the
// window is small; the sanitizer builds catch what the default build may survive.
TEST(CollectorExport, ExitRightAfterTheLastExportIsClean) {
  TestCollector prompt;
  testing::SilentCollector silent;
  // Written once and read by all runs; its 21 spans fit into a single batch.
  const std::string file = file_with_sessions(20);
  for (int run = 0; run < 16; ++run) {
    SCOPED_TRACE(run);
    // Even runs have a collector that answers, odd runs one that stays silent until the export is
    // abandoned after 20 ms.
    const bool answered = run % 2 == 0;
    const auto result = run_wakemark(
        {"-n", "x", "-u", file}, with_collector(answered ? prompt.base_url() : silent.base_url(),
                                                {{"OTEL_BSP_EXPORT_TIMEOUT", "20"},
                                                 {"WAKEMARK_LOG", answered ? "info" : "warn"}}));
    ASSERT_THAT(result, testing::ExitedWith(0));
    // With "warn" there is no flush line to carry the error, so it comes from the provider's
    // shutdown through the error reporter. 20 ms in whole seconds is 0.
    EXPECT_EQ(result.standard_error,
              answered
                  ? ""
                  : "OpenTelemetry trace error occurred. Exporting timed out after 0 seconds\n");
  }
}

// Credentials in the endpoint never reach a line, at any level: not a password holding an
// unencoded "/", nor a token given as the user name, nor a header value.
TEST(CollectorExport, NoSecretInAnyTextAtAnyLogLevel) {
  const testing::RefusingPort refusing;
  const std::string token_endpoint = "http://TOKEN0secret@" + refusing.base_url().substr(7);
  for (const char* level : {"trace", "debug", "info", "warn", "error"}) {
    SCOPED_TRACE(level);
    RunOptions options;
    options.environment = {{"NO_COLOR", "1"}, {"WAKEMARK_LOG", level}};
    // The "/" in the password ends the authority part of the URI. That leaves "alice:pw", whose
    // port is no number, so the set-up stops with status 101 and its message must not quote the
    // endpoint.
    const auto invalid = testing::run_binary(
        ::wakemark::testing::wakemark_binary(),
        {"-n", "x", "-o", "http://alice:pw/Hunter2Secret@127.0.0.1:9"}, options);
    EXPECT_THAT(invalid, testing::ExitedWith(101));
    // Set only after the first run, so the header value plays a part in the second alone.
    options.environment["OTEL_EXPORTER_OTLP_HEADERS"] = "authorization=Bearer HeaderSecret";
    // Here the endpoint is valid and the connection is refused, so the error names the URL, which
    // must have lost its token by then.
    const auto refused = testing::run_binary(
        ::wakemark::testing::wakemark_binary(),
        {"-n", "x", "-u", file_with_sessions(1), "-o", token_endpoint}, options);
    EXPECT_THAT(refused, testing::ExitedWith(0));
    // Both streams of both runs are searched for each of the three secrets.
    for (const std::string& text : {invalid.standard_output, invalid.standard_error,
                                    refused.standard_output, refused.standard_error}) {
      EXPECT_THAT(text, ::testing::Not(HasSubstr("Hunter2Secret")));
      EXPECT_THAT(text, ::testing::Not(HasSubstr("TOKEN0secret")));
      EXPECT_THAT(text, ::testing::Not(HasSubstr("HeaderSecret")));
    }
  }
}

// An endpoint without its scheme: either no URI at all, which stops the set-up, or one whose
// "scheme" is the host, which fails every export; both say what to write instead.
TEST(CollectorExport, AnEndpointWithoutItsSchemeSaysWhatToWrite) {
  const std::string advice = "the endpoint needs http://, for example http://127.0.0.1:4318";
  RunOptions options;
  options.environment = {{"NO_COLOR", "1"}};  // no OTEL_ variable: the option decides
  // Neither text is a URI: the first has a space in its host, and the second would need a scheme
  // that starts with a digit.
  for (const char* option : {"http://my collector:4318", "127.0.0.1:43181"}) {
    SCOPED_TRACE(option);
    const auto result = testing::run_binary(::wakemark::testing::wakemark_binary(),
                                            {"-n", "x", "-o", option}, options);
    EXPECT_THAT(result, testing::ExitedWith(101));
    EXPECT_THAT(
        result.standard_output,
        HasSubstr("called `Result::unwrap()` on an `Err` value: ExportFailed(InvalidUri {"));
    EXPECT_THAT(result.standard_output, HasSubstr("SyntaxError"));
    EXPECT_THAT(result.standard_output, HasSubstr(" }); " + advice));
  }
  const std::string history = WtmpBuilder().boot(100).write_temporary();
  // "localhost" is a well-formed scheme name, so this endpoint gets through the set-up. Each
  // export then fails, which shows in the flush results while the exit status stays 0.
  const auto result =
      testing::run_binary(::wakemark::testing::wakemark_binary(),
                          {"-n", "x", "-o", "localhost:43181", "-u", history}, options);
  EXPECT_THAT(result, testing::ExitedWith(0));
  EXPECT_THAT(
      result.standard_output,
      HasSubstr("builder error for url (localhost:43181/v1/traces): URL scheme is not allowed; " +
                advice));
}

// An endpoint variable that is passed over is said, with where the spans go instead.
TEST(CollectorExport, AnEndpointVariablePassedOverIsAWarning) {
  TestCollector collector;
  const std::string history = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  RunOptions options;
  // The variable lacks its scheme and cannot be used, while the option on the command line names
  // the collector that is running.
  options.environment = {{"NO_COLOR", "1"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "127.0.0.1:4319"}};
  const auto result =
      testing::run_binary(::wakemark::testing::wakemark_binary(),
                          {"-n", "x", "-u", history, "-o", collector.base_url()}, options);
  EXPECT_THAT(result, testing::ExitedWith(0));
  EXPECT_THAT(result.standard_output,
              HasSubstr(" WARN OTEL_EXPORTER_OTLP_ENDPOINT is ignored: "
                        "\"127.0.0.1:4319/v1/traces\" is no URI (invalid at "
                        "byte 9; the endpoint needs http://, for example http://127.0.0.1:4318), "
                        "so the spans go to " +
                        collector.base_url() + "/v1/traces\n"));
  EXPECT_EQ(collector.requests().size(),
            1u);  // the flush's one request: the option's collector got the spans
}

}  // namespace
}  // namespace wakemark
