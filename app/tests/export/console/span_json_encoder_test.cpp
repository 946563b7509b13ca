#include "export/console/span_json_encoder.hpp"

#include <algorithm>
#include <ctime>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/console/readable_time.hpp"
#include "support/span_fixtures.hpp"

namespace wakemark::span_export {
namespace {

using nlohmann::ordered_json;
using testing::run_span_fixture;
using testing::session_span_fixture;
using tracing::FinishedSpan;
using tracing::Status;

constexpr std::int64_t T1 = 1'700'000'000'000'000'000;
constexpr std::int64_t T2 = 1'700'003'600'500'000'000;

// The document of the spans with the encoder given, or "" where it cannot be written.
std::string encoded(SpanJsonEncoder& encoder, std::vector<FinishedSpan> batch) {
  const std::optional<std::string_view> document =
      encoder.encode(tracing::share_all(std::move(batch)));
  EXPECT_TRUE(document.has_value());
  return document ? std::string(*document) : std::string();
}

// The document of the spans, as an encoder that has seen nothing writes it.
std::string print(std::vector<FinishedSpan> batch) {
  SpanJsonEncoder fresh;
  return encoded(fresh, std::move(batch));
}
std::string print(FinishedSpan span) {
  return print(std::vector<FinishedSpan>{std::move(span)});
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

TEST(SpanJsonEncoder, SessionWithOkPrintsThisExactLine) {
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

TEST(SpanJsonEncoder, ShapesParseBackKeyByKey) {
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
TEST(SpanJsonEncoder, EachLineIsTheLineOfItsSpanAloneWhateverCameBefore) {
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
  SpanJsonEncoder encoder;
  std::string expected;
  std::string written;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    expected += print({spans[i]});
    written += encoded(encoder, {spans[i]});
    if (i % 50 == 49) {  // a batch of two, built in full, between them
      expected += print({spans[i], spans[i - 1]});
      written += encoded(encoder, {spans[i], spans[i - 1]});
    }
  }
  ASSERT_EQ(std::count(written.begin(), written.end(), '\n'),
            std::count(expected.begin(), expected.end(), '\n'));
  std::size_t at = 0;
  for (std::size_t line = 0; at < expected.size(); ++line) {
    const std::size_t end = expected.find('\n', at) + 1;
    ASSERT_EQ(written.substr(at, end - at), expected.substr(at, end - at)) << "line " << line;
    at = end;
  }
}

TEST(SpanJsonEncoder, RunSpanWithRecordErrorEvents) {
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

TEST(SpanJsonEncoder, TraceStatesAndLinksKeepTheirPlaces) {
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

TEST(SpanJsonEncoder, InstantsBefore1970ReadAsTheEpoch) {
  const ordered_json span =
      only_span(print(session_span_fixture(-1'000'000'000, -1, Status::ok())));
  EXPECT_EQ(span["startTimeUnixNano"], 0);
  EXPECT_EQ(span["startTime"], "1970-01-01 00:00:00.000");
  EXPECT_EQ(span["endTimeUnixNano"], 0);
  EXPECT_EQ(span["endTime"], "1970-01-01 00:00:00.000");
}

// Against the standard library's calendar, over instants spread across the clock's range.
TEST(SpanJsonEncoder, ReadableTimeMatchesTheCalendar) {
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

TEST(SpanJsonEncoder, AttributeValueObjects) {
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

TEST(SpanJsonEncoder, SpansOfOneCallAreGroupedByResourceThenScope) {
  FinishedSpan a = run_span_fixture();
  FinishedSpan other_resource = session_span_fixture(T1, T2, Status::ok());
  other_resource.resource = std::make_shared<const tracing::Resource>(
      tracing::Resource{{{"service.name", std::string("other")}}, "", 0});
  FinishedSpan other_scope = session_span_fixture(T1, T2, Status::ok());
  other_scope.scope = std::make_shared<const tracing::InstrumentationScope>(
      tracing::InstrumentationScope{"", "", ""});
  FinishedSpan b = session_span_fixture(T1, T2, Status::ok());
  const ordered_json document = ordered_json::parse(print({a, other_resource, other_scope, b}));
  const auto& groups = document["resourceSpans"];
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0]["scopeSpans"].size(), 2u);
  EXPECT_EQ(groups[0]["scopeSpans"][0]["spans"].size(), 2u);  // a and b share resource and scope
  EXPECT_EQ(groups[0]["scopeSpans"][0]["spans"][1]["name"], "session");
  EXPECT_EQ(groups[0]["scopeSpans"][1]["scope"], ordered_json::object());  // empty name left out
  EXPECT_EQ(groups[1]["scopeSpans"][0]["spans"].size(), 1u);
  EXPECT_EQ(groups[1]["resource"]["attributes"][0]["value"]["stringValue"], "other");
}

}  // namespace
}  // namespace wakemark::span_export
