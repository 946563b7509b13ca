#include "export/otlp/otlp_body.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "support/span_fixtures.hpp"

namespace wakemark::span_export {
namespace {

namespace otlp = opentelemetry::proto;
using ::testing::UnorderedElementsAre;
using tracing::FinishedSpan;

otlp::collector::trace::v1::ExportTraceServiceRequest decoded(
    const std::vector<FinishedSpan>& batch) {
  otlp::collector::trace::v1::ExportTraceServiceRequest request;
  EXPECT_TRUE(request.ParseFromString(encode_export_request(tracing::share_all(batch))));
  return request;
}

std::string bytes_of(const auto& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

// For a value that isn't a string, the generated getter returns an empty text, so the result ends
// at the equals sign and the comparison fails.
std::string text_of(const otlp::common::v1::KeyValue& kv) {
  return kv.key() + "=" + kv.value().string_value();
}

// A run span with every kind of content the tracing layer can give a span.
FinishedSpan full_span() {
  FinishedSpan span = testing::run_span_fixture();
  span.kind = tracing::SpanKind::Client;
  span.context.trace_state = "vendor=1";
  span.attributes = {{"b", true},
                     {"i", std::int64_t{-7}},
                     {"d", 2.5},
                     {"s", std::string("text")},
                     {"empty", std::string()},
                     {"bs", std::vector<bool>{true, false}},
                     {"is", std::vector<std::int64_t>{1, 0}},
                     {"ds", std::vector<double>{0.5}},
                     {"ss", std::vector<std::string>{"a", ""}}};
  span.dropped_attributes_count = 3;
  span.events = {{"utmp-parse-error",
                  tracing::SystemTime(std::chrono::nanoseconds(1'709'277'342'500'000'000)),
                  {{"error", std::string("unknown type 42")}},
                  1}};
  span.dropped_events_count = 4;
  tracing::Link link;
  link.context.trace_id[0] = 9;
  link.context.span_id[0] = 8;
  link.context.trace_state = "k=v";
  link.attributes = {{"why", std::string("follows")}};
  link.dropped_attributes_count = 2;
  span.links = {link};
  span.dropped_links_count = 5;
  span.status = tracing::Status::error("No shutdown time recorded");
  return span;
}

TEST(OtlpBody, EveryFieldOfASpanArrivesAsSent) {
  const FinishedSpan span = full_span();
  const auto request = decoded({span});
  ASSERT_EQ(request.resource_spans_size(), 1);
  const auto& resource_spans = request.resource_spans(0);
  // The order of resource attributes is left open; only the two pairs themselves are required.
  EXPECT_THAT(resource_spans.resource().attributes(),
              UnorderedElementsAre(::testing::ResultOf(text_of, "service.name=wakemark"),
                                   ::testing::ResultOf(text_of, "host.name=myhost")));
  EXPECT_EQ(resource_spans.resource().dropped_attributes_count(), 0u);
  EXPECT_EQ(resource_spans.schema_url(), "");
  ASSERT_EQ(resource_spans.scope_spans_size(), 1);
  const auto& scope_spans = resource_spans.scope_spans(0);
  EXPECT_EQ(scope_spans.scope().name(), "wakemark");
  EXPECT_EQ(scope_spans.scope().version(), "");
  EXPECT_EQ(scope_spans.scope().attributes_size(), 0);
  ASSERT_EQ(scope_spans.spans_size(), 1);

  const auto& sent = scope_spans.spans(0);
  EXPECT_EQ(sent.trace_id(), bytes_of(span.context.trace_id));
  EXPECT_EQ(sent.span_id(), bytes_of(span.context.span_id));
  EXPECT_EQ(sent.trace_state(), "vendor=1");
  EXPECT_EQ(sent.parent_span_id(), "");  // a root
  EXPECT_EQ(sent.name(), "wakemark");
  EXPECT_EQ(sent.kind(), otlp::trace::v1::Span::SPAN_KIND_CLIENT);
  // The full nanosecond value has to survive, unlike in the console's readable time, which stops
  // at milliseconds.
  EXPECT_EQ(sent.start_time_unix_nano(), 1'709'277'342'123'456'789u);
  EXPECT_EQ(sent.end_time_unix_nano(), 1'709'277'343'000'000'000u);
  EXPECT_EQ(sent.dropped_attributes_count(), 3u);
  EXPECT_EQ(sent.dropped_events_count(), 4u);
  EXPECT_EQ(sent.dropped_links_count(), 5u);
  EXPECT_EQ(sent.status().code(), otlp::trace::v1::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(sent.status().message(), "No shutdown time recorded");

  ASSERT_EQ(sent.attributes_size(), 9);
  using Any = otlp::common::v1::AnyValue;
  // The return type is spelled out so that the lambda hands back a reference; a deduced type would
  // copy the message on each call.
  const auto value = [&](int i) -> const Any& { return sent.attributes(i).value(); };
  // The kind is checked beside the value because a getter of the generated classes returns false,
  // 0 or an empty text when another kind, or none, is set. For the second element of "is",
  // int_value() would be 0 even if the element had arrived empty.
  EXPECT_EQ(value(0).value_case(), Any::kBoolValue);
  EXPECT_TRUE(value(0).bool_value());
  EXPECT_EQ(value(1).int_value(), -7);
  EXPECT_EQ(value(2).double_value(), 2.5);
  EXPECT_EQ(value(3).string_value(), "text");
  EXPECT_EQ(value(4).value_case(), Any::kStringValue);  // an empty text keeps its kind
  EXPECT_EQ(sent.attributes(4).key(), "empty");
  ASSERT_EQ(value(5).array_value().values_size(), 2);
  EXPECT_EQ(value(5).array_value().values(1).value_case(), Any::kBoolValue);
  EXPECT_FALSE(value(5).array_value().values(1).bool_value());
  EXPECT_EQ(value(6).array_value().values(1).value_case(), Any::kIntValue);
  EXPECT_EQ(value(7).array_value().values(0).double_value(), 0.5);
  EXPECT_EQ(value(8).array_value().values(0).string_value(), "a");
  EXPECT_EQ(value(8).array_value().values(1).value_case(), Any::kStringValue);

  ASSERT_EQ(sent.events_size(), 1);
  EXPECT_EQ(sent.events(0).name(), "utmp-parse-error");
  EXPECT_EQ(sent.events(0).time_unix_nano(), 1'709'277'342'500'000'000u);
  EXPECT_EQ(text_of(sent.events(0).attributes(0)), "error=unknown type 42");
  EXPECT_EQ(sent.events(0).dropped_attributes_count(), 1u);

  ASSERT_EQ(sent.links_size(), 1);
  EXPECT_EQ(sent.links(0).trace_id(), bytes_of(span.links[0].context.trace_id));
  EXPECT_EQ(sent.links(0).span_id(), bytes_of(span.links[0].context.span_id));
  EXPECT_EQ(sent.links(0).trace_state(), "k=v");
  EXPECT_EQ(text_of(sent.links(0).attributes(0)), "why=follows");
  EXPECT_EQ(sent.links(0).dropped_attributes_count(), 2u);
}

TEST(OtlpBody, KindsAndStatusCodesUseOtlpNumbering) {
  using tracing::SpanKind;
  using tracing::Status;
  struct Case {
    SpanKind kind;
    Status status;
    int otlp_kind;
    int otlp_code;
    std::string message;
  };
  // Ok becomes 1 and Error 2, while the console output writes 2 and 1. Only an error keeps its
  // message: the text given with Ok in the Producer row must not be sent.
  const Case cases[] = {
      {SpanKind::Internal, Status{}, 1, 0, ""},
      {SpanKind::Server, Status::ok(), 2, 1, ""},
      {SpanKind::Client, Status::error("broken"), 3, 2, "broken"},
      {SpanKind::Producer, Status{Status::Code::Ok, "ignored"}, 4, 1, ""},
      {SpanKind::Consumer, Status::error(""), 5, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otlp_kind);
    FinishedSpan span = testing::run_span_fixture();
    span.kind = c.kind;
    span.status = c.status;
    const auto request = decoded({span});
    const auto& sent = request.resource_spans(0).scope_spans(0).spans(0);
    EXPECT_EQ(sent.kind(), c.otlp_kind);
    EXPECT_EQ(sent.status().code(), c.otlp_code);
    EXPECT_EQ(sent.status().message(), c.message);
  }
}

TEST(OtlpBody, OneResourceSpansPerSpanInBatchOrderWithParents) {
  const FinishedSpan session =
      testing::session_span_fixture(1'000'000'000, 2'000'000'000, tracing::Status::ok());
  const FinishedSpan run = testing::run_span_fixture();
  const auto request = decoded({session, run});
  ASSERT_EQ(request.resource_spans_size(), 2);
  for (const auto& resource_spans : request.resource_spans()) {
    EXPECT_EQ(resource_spans.resource().attributes_size(), 2);
    ASSERT_EQ(resource_spans.scope_spans_size(), 1);
    EXPECT_EQ(resource_spans.scope_spans(0).scope().name(), "wakemark");
    EXPECT_EQ(resource_spans.scope_spans(0).spans_size(), 1);
  }
  const auto& first = request.resource_spans(0).scope_spans(0).spans(0);
  EXPECT_EQ(first.name(), "session");
  EXPECT_EQ(first.parent_span_id(), bytes_of(run.context.span_id));
  EXPECT_EQ(first.start_time_unix_nano(), 1'000'000'000u);
  EXPECT_EQ(request.resource_spans(1).scope_spans(0).spans(0).name(), "wakemark");
}

TEST(OtlpBody, InstantsBefore1970AreSentAsZero) {
  // Five seconds before 1970, and exactly 1970 as the end. The OTLP time fields are unsigned, so a
  // negative value passed through unchanged would read as an instant in the 26th century.
  FinishedSpan span = testing::session_span_fixture(-5'000'000'000, 0, tracing::Status::ok());
  // An event's time has the same lower limit, tried here with the smallest step below zero.
  span.events = {{"e", tracing::SystemTime(std::chrono::nanoseconds(-1)), {}, 0}};
  const auto request = decoded({span});
  const auto& sent = request.resource_spans(0).scope_spans(0).spans(0);
  EXPECT_EQ(sent.start_time_unix_nano(), 0u);
  EXPECT_EQ(sent.end_time_unix_nano(), 0u);
  EXPECT_EQ(sent.events(0).time_unix_nano(), 0u);
}

TEST(OtlpBody, MatchesTheGeneratedEncoderByteForByte) {
  // The generated classes write fields in number order, as the direct writer does; equal
  // bytes mean no field was sized or placed differently.
  const std::vector<FinishedSpan> batch = {full_span(), testing::run_span_fixture()};
  const std::string body = encode_export_request(tracing::share_all(batch));
  otlp::collector::trace::v1::ExportTraceServiceRequest request;
  ASSERT_TRUE(request.ParseFromString(body));
  EXPECT_EQ(request.SerializeAsString(), body);
  // An empty batch encodes to no bytes at all, which is also how protobuf writes a request without
  // fields.
  EXPECT_EQ(encode_export_request({}), "");
}

}  // namespace
}  // namespace wakemark::span_export
