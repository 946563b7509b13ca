/*
 * Tests tracing from environment variables to exported spans. A helper turns a map of variables
 * into a TraceConfig and can collect the messages raised on the way; a RecordingPipeline then runs
 * spans and hands back what reached its exporter. Samplers are also called directly, with
 * hand-made IDs, to pin single decisions. Other tests cover limits, resource attributes, the rules
 * for ending spans, provider shutdown and the text form of results.
 */
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "support/captured_stderr.hpp"
#include "support/fake_environment.hpp"
#include "support/recording_exporter.hpp"
#include "tracing/context.hpp"
#include "tracing/trace_config.hpp"

namespace wakemark::tracing {
namespace {

using testing::CapturedStderr;
using ::testing::HasSubstr;
using testing::RecordingPipeline;

TraceConfig config_from(std::map<std::string, std::string> values,
                        std::vector<std::string>* messages = nullptr) {
  return trace_config_from_env(testing::environment_of(std::move(values)),
                               [&](const std::string& message) {
                                 if (messages != nullptr) {
                                   messages->push_back(message);
                                 }
                               });
}

// Starts a root and a child span and ends both; returns how many reached the exporter.
std::size_t exported_of_root_and_child(TraceConfig config) {
  RecordingPipeline pipeline(std::move(config));
  {
    Span root = pipeline.tracer.start_span("root");
    // Makes the root the current span, so that a parent-based sampler sees it as the child's
    // parent. At the closing brace the child ends first, then the scope, then the root, all before
    // the flush.
    ContextScope scope(Context::current().with_span(root.context()));
    Span child = pipeline.tracer.start_span("child");
  }
  return pipeline.flushed_spans().size();
}

TEST(TraceConfig, SamplerChoiceAndMessages) {
  struct Case {
    std::map<std::string, std::string> env;
    std::size_t exported;
    std::vector<std::string> messages;
  };
  const std::string fallback = ". Falling back to default: parentbased_always_on";
  // A count of 2 means both spans were sampled, 0 neither. An unusable sampler or ratio is
  // reported once and still exports both, whereas a ratio of zero or below, -inf included, exports
  // nothing and reports nothing.
  const Case cases[] = {
      {{}, 2, {}},
      {{{"OTEL_TRACES_SAMPLER", "always_on"}}, 2, {}},
      {{{"OTEL_TRACES_SAMPLER", "always_off"}}, 0, {}},
      {{{"OTEL_TRACES_SAMPLER", "parentbased_always_off"}}, 0, {}},
      {{{"OTEL_TRACES_SAMPLER", "bogus"}},
       2,
       {"Unrecognised OTEL_TRACES_SAMPLER value: bogus" + fallback}},
      {{{"OTEL_TRACES_SAMPLER", "xray"}}, 2, {"Unimplemented xray sampler" + fallback}},
      {{{"OTEL_TRACES_SAMPLER", "jaeger_remote"}},
       2,
       {"Unimplemented jaeger_remote sampler" + fallback}},
      {{{"OTEL_TRACES_SAMPLER", "parentbased_jaeger_remote"}},
       2,
       {"Unimplemented parentbased_jaeger_remote sampler" + fallback}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}},
       2,
       {"Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0"}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "x"}},
       2,
       {"Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0"}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "0"}}, 0, {}},
      // NaN would sample nothing: it is no usable ratio. A leading "+" is an ordinary sign.
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "nan"}},
       2,
       {"Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0"}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "NaN"}},
       2,
       {"Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0"}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "+-0"}},
       2,
       {"Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0"}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "+0"}}, 0, {}},
      {{{"OTEL_TRACES_SAMPLER", "traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "-inf"}}, 0, {}},
      // The child follows its root, whose ratio decision is "sample".
      {{{"OTEL_TRACES_SAMPLER", "parentbased_traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "1"}},
       2,
       {}},
      {{{"OTEL_TRACES_SAMPLER", "parentbased_traceidratio"}, {"OTEL_TRACES_SAMPLER_ARG", "0.0"}},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    std::vector<std::string> messages;
    TraceConfig config = config_from(c.env, &messages);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(exported_of_root_and_child(std::move(config)), c.exported);
  }
}

TEST(TraceConfig, ParentBasedFollowsTheParentsDecision) {
  // Each root sampler used with a parent here would decide the opposite of the parent's flag, so
  // those two results can only come from the parent. With no parent at all, the root sampler
  // decides.
  const auto sampler = parent_based_sampler(always_off_sampler());
  SpanContext parent;
  // All-zero IDs mark an invalid span context in OpenTelemetry, so one byte of each is set to make
  // the parent count.
  parent.trace_id[0] = 1;
  parent.span_id[0] = 1;
  parent.trace_flags = TRACE_FLAG_SAMPLED;
  EXPECT_EQ(sampler->should_sample(parent, parent.trace_id, "x", SpanKind::Internal),
            SamplingDecision::RecordAndSample);
  parent.trace_flags = 0;
  EXPECT_EQ(parent_based_sampler(always_on_sampler())
                ->should_sample(parent, parent.trace_id, "x", SpanKind::Internal),
            SamplingDecision::Drop);
  EXPECT_EQ(sampler->should_sample(std::nullopt, parent.trace_id, "x", SpanKind::Internal),
            SamplingDecision::Drop);
}

TEST(TraceConfig, RatioSamplerComparesTheLowerTraceIdBytes) {
  const auto half = trace_id_ratio_sampler(0.5);
  TraceId low{};
  low[8] = 0x7F;  // (0x7F.. >> 1) < 2^62
  TraceId high{};
  // 0xFF.. >> 1 is 0x7F80.., above the bound of 0.5 * 2^63 = 2^62 (0x4000..), while 0x7F.. >> 1 is
  // 0x3F80.., below it. The first eight bytes are zero in both IDs and cannot cause the
  // difference.
  high[8] = 0xFF;
  EXPECT_EQ(half->should_sample(std::nullopt, low, "x", SpanKind::Internal),
            SamplingDecision::RecordAndSample);
  EXPECT_EQ(half->should_sample(std::nullopt, high, "x", SpanKind::Internal),
            SamplingDecision::Drop);
}

TEST(TraceConfig, SpanLimitsFromEnvironment) {
  // 4294967296 is 2^32, one more than 32 bits hold; like the negative value it leaves the default
  // of 128. The largest 32-bit value, 4294967295, is still accepted below.
  const TraceConfig config = config_from({{"OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", "3"},
                                          {"OTEL_SPAN_EVENT_COUNT_LIMIT", "-1"},
                                          {"OTEL_SPAN_LINK_COUNT_LIMIT", "4294967296"}});
  EXPECT_EQ(config.span_limits.max_attributes_per_span, 3u);
  EXPECT_EQ(config.span_limits.max_events_per_span, 128u);
  EXPECT_EQ(config.span_limits.max_links_per_span, 128u);
  EXPECT_EQ(
      config_from({{"OTEL_SPAN_EVENT_COUNT_LIMIT", "4294967295"}}).span_limits.max_events_per_span,
      4294967295u);
}

TEST(TraceConfig, ResourceHasExactlyServiceAndHostName) {
  // Both variables sit in the real process environment while the config is read, and are removed
  // straight after so that later tests do not see them.
  setenv("OTEL_SERVICE_NAME", "other", 1);
  setenv("OTEL_RESOURCE_ATTRIBUTES", "a=b", 1);
  TraceConfig config = trace_config_from_env(process_environment(), [](const std::string&) {});
  unsetenv("OTEL_SERVICE_NAME");
  unsetenv("OTEL_RESOURCE_ATTRIBUTES");
  config.resource = make_resource("svc", "");
  RecordingPipeline pipeline(std::move(config));
  pipeline.tracer.start_span("x").end();
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 1u);
  // The whole list is compared, order included: neither variable adds or alters an entry, and an
  // empty host name is kept as an attribute.
  EXPECT_EQ(spans[0].resource->attributes,
            (std::vector<KeyValue>{{"service.name", std::string("svc")},
                                   {"host.name", std::string("")}}));
  EXPECT_EQ(spans[0].scope->name, "test");
}

TEST(Span, TimesStatusAndEndFollowTheSemanticsTheTrackerReliesOn) {
  RecordingPipeline pipeline;
  const SystemTime start{std::chrono::nanoseconds(-5'000)};
  // The end lies 4'000 ns before the start and both are negative; the expectations below want them
  // unchanged, neither clamped nor swapped.
  const SystemTime end{std::chrono::nanoseconds(-9'000)};
  Span span = pipeline.tracer.start_span("s", {.kind = std::nullopt, .start_time = start});
  span.set_status(Status::ok());
  span.set_status(Status::error("too late"));  // Ok outranks Error
  span.end(end);
  span.end();  // no effect
  span.add_event("after end");
  Span unset_to_error = pipeline.tracer.start_span("e");
  unset_to_error.set_status(Status::error("broken"));
  { Span released = pipeline.tracer.start_span("released"); }
  unset_to_error.end();

  // Spans arrive in the order they ended, not started: "s", then "released", ended by its
  // destructor, then "e".
  const auto spans = pipeline.flushed_spans();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start_time, start);
  EXPECT_EQ(spans[0].end_time, end);
  EXPECT_EQ(spans[0].status, Status::ok());
  EXPECT_TRUE(spans[0].events.empty());
  EXPECT_EQ(spans[1].name, "released");
  EXPECT_EQ(spans[2].status, Status::error("broken"));
  EXPECT_NE(spans[0].context.span_id, spans[1].context.span_id);
  EXPECT_NE(spans[0].context.trace_id, spans[1].context.trace_id);  // roots start new traces
}

TEST(TracerProvider, SpanEndingAfterTheProviderIsGoneReachesNoProcessor) {
  auto store = std::make_shared<testing::SpanStore>();
  // Declared outside the block so that the span outlives the pipeline and its provider. The shared
  // store does too, and can still be read afterwards.
  std::optional<Span> late;
  {
    RecordingPipeline pipeline;
    store = pipeline.store;
    late = pipeline.tracer.start_span("late");
    Tracer tracer = pipeline.tracer;
    pipeline.provider.reset();  // shuts the processor down
    EXPECT_TRUE(store->shut_down());
    EXPECT_FALSE(tracer.start_span("after").is_recording());
  }
  // Destroying the span ends it, now with no provider left, and the store must stay empty.
  late.reset();
  EXPECT_TRUE(store->spans().empty());
}

TEST(TracerProvider, EmptyTracerNameGetsTheDefaultScope) {
  RecordingPipeline pipeline;
  EXPECT_EQ(pipeline.provider->tracer("").scope().name, DEFAULT_SCOPE_NAME);
}

TEST(TraceResult, DebugForms) {
  EXPECT_EQ(format_flush_results({}), "[]");
  EXPECT_EQ(format_flush_results({TraceResult::success(), TraceResult::success()}),
            "[Ok(()), Ok(())]");
  // The exporter's name and the cause are merged into one sentence, which then appears quoted
  // inside the Rust-style Err(...).
  EXPECT_EQ(TraceResult::failure(TraceError::export_failed("console", "Broken pipe (os error 32)"))
                .debug_form(),
            "Err(ExportFailed(\"Exporter console encountered the following error(s): Broken pipe "
            "(os error 32)\"))");
}

}  // namespace
}  // namespace wakemark::tracing
