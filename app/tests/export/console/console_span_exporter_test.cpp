#include "export/console/console_span_exporter.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/console/json_writer.hpp"
#include "export/console/readable_time.hpp"
#include "logging/logger.hpp"
#include "support/memory_fd.hpp"
#include "support/span_fixtures.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::span_export {
namespace {

using nlohmann::ordered_json;
using testing::MemoryFd;
using testing::run_span_fixture;
using testing::session_span_fixture;
using tracing::FinishedSpan;
using tracing::Status;

constexpr std::int64_t T1 = 1'700'000'000'000'000'000;
constexpr std::int64_t T2 = 1'700'003'600'500'000'000;

tracing::TraceResult export_now(ConsoleSpanExporter& exporter, std::vector<FinishedSpan> batch) {
  std::optional<tracing::TraceResult> result;
  exporter.export_batch(tracing::share_all(std::move(batch)),
                        [&](tracing::TraceResult r) { result.emplace(std::move(r)); });
  return std::move(*result);
}

std::string print(FinishedSpan span) {
  MemoryFd out;
  ConsoleSpanExporter exporter(out.fd());
  EXPECT_TRUE(export_now(exporter, {std::move(span)}).ok());
  return out.text();
}

std::vector<std::string> keys(const ordered_json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) {
    names.push_back(item.key());
  }
  return names;
}

// Parses one console line and returns its only span object, checking the layers around it.
ordered_json only_span(const std::string& line) {
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const ordered_json document = ordered_json::parse(line);
  EXPECT_EQ(keys(document), std::vector<std::string>{"resourceSpans"});
  const ordered_json& group = document["resourceSpans"].at(0);
  EXPECT_EQ(keys(group), (std::vector<std::string>{"resource", "scopeSpans"}));
  EXPECT_EQ(keys(group["resource"]), std::vector<std::string>{"attributes"});
  EXPECT_EQ(group["resource"]["attributes"].size(), 2u);
  const ordered_json& scope_group = group["scopeSpans"].at(0);
  EXPECT_EQ(keys(scope_group), (std::vector<std::string>{"scope", "spans"}));
  EXPECT_EQ(scope_group["scope"], ordered_json({{"name", "wakemark"}}));
  EXPECT_EQ(scope_group["spans"].size(), 1u);
  return scope_group["spans"].at(0);
}

const std::vector<std::string> SPAN_KEYS{"traceId",
                                         "spanId",
                                         "parentSpanId",
                                         "name",
                                         "kind",
                                         "startTimeUnixNano",
                                         "startTime",
                                         "endTimeUnixNano",
                                         "endTime",
                                         "attributes",
                                         "droppedAttributesCount",
                                         "droppedEventsCount",
                                         "droppedLinksCount",
                                         "status"};

TEST(ConsoleSpanExporter, SessionWithOkPrintsThisExactLine) {
  EXPECT_EQ(
      print(session_span_fixture(T1, T2, Status::ok())),
      "{\"resourceSpans\":[{\"resource\":{\"attributes\":[{\"key\":\"service.name\",\"value\":"
      "{\"stringValue\":\"wakemark\"}},{\"key\":\"host.name\",\"value\":{\"stringValue\":"
      "\"myhost\"}}]},\"scopeSpans\":[{\"scope\":{\"name\":\"wakemark\"},\"spans\":[{\"traceId\":"
      "\"0a000000000000000000000000000001\",\"spanId\":\"0000000000000002\",\"parentSpanId\":"
      "\"0000000000000001\",\"name\":\"session\",\"kind\":1,\"startTimeUnixNano\":"
      "1700000000000000000,\"startTime\":\"2023-11-14 22:13:20.000\",\"endTimeUnixNano\":"
      "1700003600500000000,\"endTime\":\"2023-11-14 23:13:20.500\",\"attributes\":[],"
      "\"droppedAttributesCount\":0,\"droppedEventsCount\":0,\"droppedLinksCount\":0,"
      "\"status\":{\"code\":2}}]}]}]}\n");
}

TEST(ConsoleSpanExporter, ShapesParseBackKeyByKey) {
  struct Shape {
    const char* name;
    FinishedSpan span;
    ordered_json status;
    std::string start_time;
  };
  FinishedSpan late = session_span_fixture(T1 + 999'900'000, T2, Status::ok());
  const Shape shapes[] = {
      {"root without events", run_span_fixture(), ordered_json::object(),
       "2024-03-01 07:15:42.123"},
      {"session ok",
       session_span_fixture(T1, T2, Status::ok()),
       {{"code", 2}},
       "2023-11-14 22:13:20.000"},
      {"no shutdown",
       session_span_fixture(T1, T2, Status::error("No shutdown time recorded")),
       {{"message", "No shutdown time recorded"}, {"code", 1}},
       "2023-11-14 22:13:20.000"},
      {"no boot",
       session_span_fixture(T1, T2, Status::error("No boot time recorded")),
       {{"message", "No boot time recorded"}, {"code", 1}},
       "2023-11-14 22:13:20.000"},
      {"ongoing",
       session_span_fixture(T1, T2, Status::error("Ongoing session")),
       {{"message", "Ongoing session"}, {"code", 1}},
       "2023-11-14 22:13:20.000"},
      {"0.9999 s past a second", late, {{"code", 2}}, "2023-11-14 22:13:20.999"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const ordered_json span = only_span(print(shape.span));
    EXPECT_EQ(keys(span), SPAN_KEYS);
    EXPECT_EQ(span["status"], shape.status);
    EXPECT_EQ(keys(span["status"]), keys(shape.status));
    EXPECT_EQ(span["startTime"], shape.start_time);
    EXPECT_EQ(span["startTimeUnixNano"].get<std::uint64_t>(),
              static_cast<std::uint64_t>(shape.span.start_time.time_since_epoch().count()));
    EXPECT_EQ(span["kind"], 1);
    EXPECT_EQ(span["attributes"], ordered_json::array());
    EXPECT_EQ(span["traceId"], "0a000000000000000000000000000001");
  }
}

// Spans that share a shape get their lines from the last line of that shape, with their ids and
// times written over it: every line must be the one an exporter that has seen nothing writes.
TEST(ConsoleSpanExporter, EachLineIsTheLineOfItsSpanAloneWhateverCameBefore) {
  const auto other_resource = std::make_shared<const tracing::Resource>(
      tracing::Resource{{{"service.name", std::string("other")}}, "", 0});
  const auto other_scope = std::make_shared<const tracing::InstrumentationScope>(
      tracing::InstrumentationScope{"other", "1", ""});
  const char* statuses[] = {"", "No shutdown time recorded", "No boot time recorded",
                            "Ongoing session"};
  std::vector<FinishedSpan> spans;
  std::mt19937_64 random(11);
  for (int i = 0; i < 400; ++i) {
    // Times of 19 digits mostly; of 18, 9 and 1 digits, and before 1970, now and then.
    const std::int64_t scales[] = {T1, T1, T1, 100'000'000'000'000'000, 123'456'789, 5, -7};
    const std::int64_t start =
        scales[random() % 7] + static_cast<std::int64_t>(random() % 1'000'000'000'000);
    const std::int64_t end = start + static_cast<std::int64_t>(random() % 100'000'000'000'000);
    const std::size_t status = random() % 5;
    FinishedSpan span = session_span_fixture(start, end,
                                             status == 0   ? Status::ok()
                                             : status == 4 ? Status()
                                                           : Status::error(statuses[status]));
    for (auto* id :
         {span.context.trace_id.data(), span.context.span_id.data(), span.parent_span_id.data()}) {
      for (int b = 0; b < 8; ++b) {
        id[b] = static_cast<std::uint8_t>(random());
      }
    }
    switch (random() % 12) {
      case 0:
        span.name = "wakemark";
        break;
      case 1:
        span.attributes = {{"boot", std::int64_t{static_cast<std::int64_t>(random() % 3)}}};
        break;
      case 2:
        span.context.trace_state = "k=v";
        break;
      case 3:
        span.events.push_back(
            {"utmp-parse-error", {}, {{"error", std::string("unknown type 10")}}, 0});
        break;
      case 4:
        span.resource = other_resource;
        break;
      case 5:
        span.scope = other_scope;
        break;
      case 6:
        span.dropped_links_count = 1;
        break;
      case 7:
        span.kind = tracing::SpanKind::Server;
        break;
      default:
        break;
    }
    spans.push_back(std::move(span));
  }
  MemoryFd out;
  ConsoleSpanExporter exporter(out.fd());
  std::string expected;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    expected += print(spans[i]);
    ASSERT_TRUE(export_now(exporter, {spans[i]}).ok());
    if (i % 50 == 49) {  // a batch of two, built in full, between them
      expected += [&] {
        MemoryFd alone;
        ConsoleSpanExporter fresh(alone.fd());
        EXPECT_TRUE(export_now(fresh, {spans[i], spans[i - 1]}).ok());
        return alone.text();
      }();
      ASSERT_TRUE(export_now(exporter, {spans[i], spans[i - 1]}).ok());
    }
  }
  const std::string written = out.text();
  ASSERT_EQ(std::count(written.begin(), written.end(), '\n'),
            std::count(expected.begin(), expected.end(), '\n'));
  std::size_t at = 0;
  for (std::size_t line = 0; at < expected.size(); ++line) {
    const std::size_t end = expected.find('\n', at) + 1;
    ASSERT_EQ(written.substr(at, end - at), expected.substr(at, end - at)) << "line " << line;
    at = end;
  }
}

TEST(ConsoleSpanExporter, RunSpanWithRecordErrorEvents) {
  FinishedSpan run = run_span_fixture();
  run.events.push_back({"utmp-parse-error", {}, {{"error", std::string("unknown type 10")}}, 0});
  run.events.push_back({"utmp-parse-error", {}, {{"error", std::string("size not aligned")}}, 0});
  run.dropped_events_count = 2;
  const ordered_json span = only_span(print(run));
  std::vector<std::string> expected_keys = SPAN_KEYS;
  expected_keys.insert(expected_keys.begin() + 11, "events");
  EXPECT_EQ(keys(span), expected_keys);
  EXPECT_EQ(span["parentSpanId"], "0000000000000000");
  EXPECT_EQ(span["droppedEventsCount"], 2);
  EXPECT_EQ(span["events"].dump(),
            "[{\"name\":\"utmp-parse-error\",\"attributes\":[{\"key\":\"error\",\"value\":"
            "{\"stringValue\":\"unknown type 10\"}}],\"droppedAttributesCount\":0},"
            "{\"name\":\"utmp-parse-error\",\"attributes\":[{\"key\":\"error\",\"value\":"
            "{\"stringValue\":\"size not aligned\"}}],\"droppedAttributesCount\":0}]");
}

TEST(ConsoleSpanExporter, TraceStatesAndLinksKeepTheirPlaces) {
  FinishedSpan span = run_span_fixture();
  span.context.trace_state = "a=1";
  tracing::Link first{span.context, {{"n", std::int64_t{1}}}, 0};
  first.context.span_id = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  tracing::Link second{first.context, {}, 3};
  second.context.trace_state.clear();
  span.links = {first, second};
  const ordered_json printed = only_span(print(span));
  std::vector<std::string> expected_keys = SPAN_KEYS;
  expected_keys.insert(expected_keys.begin() + 2, "traceState");
  expected_keys.insert(expected_keys.end() - 2, "links");
  EXPECT_EQ(keys(printed), expected_keys);
  EXPECT_EQ(printed["traceState"], "a=1");
  EXPECT_EQ(printed["links"].dump(),
            "[{\"traceId\":\"0a000000000000000000000000000001\",\"spanId\":\"fedcba9876543210\","
            "\"traceState\":"
            "\"a=1\",\"attributes\":[{\"key\":\"n\",\"value\":{\"intValue\":1}}],"
            "\"droppedAttributesCount\":0},"
            "{\"traceId\":\"0a000000000000000000000000000001\",\"spanId\":\"fedcba9876543210\","
            "\"attributes\":[],"
            "\"droppedAttributesCount\":3}]");
}

TEST(ConsoleSpanExporter, InstantsBefore1970ReadAsTheEpoch) {
  const ordered_json span =
      only_span(print(session_span_fixture(-1'000'000'000, -1, Status::ok())));
  EXPECT_EQ(span["startTimeUnixNano"], 0);
  EXPECT_EQ(span["startTime"], "1970-01-01 00:00:00.000");
  EXPECT_EQ(span["endTimeUnixNano"], 0);
  EXPECT_EQ(span["endTime"], "1970-01-01 00:00:00.000");
}

// Against the standard library's calendar, over instants spread across the clock's range.
TEST(ConsoleSpanExporter, ReadableTimeMatchesTheCalendar) {
  using namespace std::chrono;
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const auto nanos = static_cast<std::int64_t>(random() % 9'000'000'000'000'000'000ULL);
    const tracing::SystemTime time{nanoseconds(nanos)};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<nanoseconds> clock(time - day);
    char expected[128];  // room for any int and long, so no truncation is possible
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02u %02ld:%02ld:%02ld.%03ld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()),
                  static_cast<long>(duration_cast<milliseconds>(clock.subseconds()).count()));
    DocumentBuffer out;
    ASSERT_TRUE(append_readable_time(out, time));
    ASSERT_EQ(out.view(), expected) << nanos;
  }
  DocumentBuffer leap;
  ASSERT_TRUE(append_readable_time(leap, tracing::SystemTime(sys_days(2024y / February / 29) + 23h +
                                                             59min + 59s + 999'999'999ns)));
  EXPECT_EQ(leap.view(), "2024-02-29 23:59:59.999");
}

TEST(ConsoleSpanExporter, AttributeValueObjects) {
  FinishedSpan span = run_span_fixture();
  span.attributes = {{"b", true},
                     {"i", std::int64_t{-42}},
                     {"d", 0.1},
                     {"nan", std::nan("")},
                     {"s", std::string("x")},
                     {"a", std::vector<std::int64_t>{1, 2}},
                     {"sa", std::vector<std::string>{"p"}}};
  EXPECT_EQ(
      only_span(print(span))["attributes"].dump(),
      "[{\"key\":\"b\",\"value\":{\"boolValue\":true}},{\"key\":\"i\",\"value\":{\"intValue\":-42}}"
      ","
      "{\"key\":\"d\",\"value\":{\"doubleValue\":0.1}},{\"key\":\"nan\",\"value\":{\"doubleValue\":"
      "null}},"
      "{\"key\":\"s\",\"value\":{\"stringValue\":\"x\"}},{\"key\":\"a\",\"value\":{\"arrayValue\":"
      "[{\"intValue\":1},{\"intValue\":2}]}},{\"key\":\"sa\",\"value\":{\"arrayValue\":[{"
      "\"stringValue\":\"p\"}]}}]");
}

TEST(ConsoleSpanExporter, SpansOfOneCallAreGroupedByResourceThenScope) {
  FinishedSpan a = run_span_fixture();
  FinishedSpan other_resource = session_span_fixture(T1, T2, Status::ok());
  other_resource.resource = std::make_shared<const tracing::Resource>(
      tracing::Resource{{{"service.name", std::string("other")}}, "", 0});
  FinishedSpan other_scope = session_span_fixture(T1, T2, Status::ok());
  other_scope.scope = std::make_shared<const tracing::InstrumentationScope>(
      tracing::InstrumentationScope{"", "", ""});
  FinishedSpan b = session_span_fixture(T1, T2, Status::ok());
  MemoryFd out;
  ConsoleSpanExporter exporter(out.fd());
  ASSERT_TRUE(export_now(exporter, {a, other_resource, other_scope, b}).ok());
  const ordered_json document = ordered_json::parse(out.text());
  const auto& groups = document["resourceSpans"];
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0]["scopeSpans"].size(), 2u);
  EXPECT_EQ(groups[0]["scopeSpans"][0]["spans"].size(), 2u);  // a and b share resource and scope
  EXPECT_EQ(groups[0]["scopeSpans"][0]["spans"][1]["name"], "session");
  EXPECT_EQ(groups[0]["scopeSpans"][1]["scope"], ordered_json::object());  // empty name left out
  EXPECT_EQ(groups[1]["scopeSpans"][0]["spans"].size(), 1u);
  EXPECT_EQ(groups[1]["resource"]["attributes"][0]["value"]["stringValue"], "other");
}

TEST(JsonWriter, StringsAreEscapedExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x1f", "\"\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"h\xc3\xa9 \xf0\x9f\x98\x80", "\"h\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"/", "\"/\""},
  };
  for (const auto& [text, escaped] : cases) {
    DocumentBuffer out;
    append_json_string(out, text);
    EXPECT_EQ(out.view(), escaped);
  }
  DocumentBuffer numbers;
  append_json_number(numbers, 1e300);
  numbers += ' ';
  append_json_number(numbers, -0.5);
  numbers += ' ';
  append_json_number(numbers, std::numeric_limits<double>::infinity());
  EXPECT_EQ(numbers.view(), "1e+300 -0.5 null");
}

// Every length of an unsigned 64-bit number, at both ends, against the library's conversion.
TEST(JsonWriter, UnsignedNumbersOfEveryLength) {
  std::vector<std::uint64_t> values{0, 1, std::numeric_limits<std::uint64_t>::max()};
  std::uint64_t power = 1;
  for (int digits = 1; digits < 20; ++digits) {
    power *= 10;
    values.insert(values.end(), {power - 1, power, power + 1});
  }
  // Nineteen digits, every time since 2001 in nanoseconds, with digits of every kind.
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(1'000'000'000'000'000'000ULL + random() % 9'000'000'000'000'000'000ULL);
  }
  for (const std::uint64_t value : values) {
    DocumentBuffer out;
    out += '[';
    append_json_number(out, value);
    out += ']';
    EXPECT_EQ(out.view(), "[" + std::to_string(value) + "]");
  }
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
  signal(SIGPIPE, SIG_IGN);  // as the program does at start
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  ConsoleSpanExporter exporter(pipe_fds[1]);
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
    ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    {
      ConsoleSpanExporter exporter(pipe_fds[1]);
      std::size_t succeeded = 0;
      if (held) {
        (void)exporter.hold_output();
      }
      for (int i = 0; i < SPANS; ++i) {
        exporter.export_batch(tracing::share_all({session_span_fixture(T1, T2, Status::ok())}),
                              [&](tracing::TraceResult r) { succeeded += r.ok() ? 1u : 0u; });
      }
      exporter.write_held_output();
      EXPECT_EQ(succeeded, static_cast<std::size_t>(SPANS));
    }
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
