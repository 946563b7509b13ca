/*
 * Builds finished spans with fixed ids and times, so that tests can compare output with known
 * values. The session span starts as a run span, which gives both the same trace id, flags,
 * resource and scope, and then takes its own id, parent, name, times and status.
 */
#include "support/span_fixtures.hpp"

namespace wakemark::testing {
namespace {

std::shared_ptr<const tracing::Resource> fixture_resource() {
  // Made on first use and shared from then on, so the fixture spans agree on their resource by
  // pointer as well as by content.
  static const auto resource = std::make_shared<const tracing::Resource>(tracing::Resource{
      {{"service.name", std::string("wakemark")}, {"host.name", std::string("myhost")}}, "", 0});
  return resource;
}

std::shared_ptr<const tracing::InstrumentationScope> fixture_scope() {
  static const auto scope = std::make_shared<const tracing::InstrumentationScope>(
      tracing::InstrumentationScope{"wakemark", "", ""});
  return scope;
}

}  // namespace

tracing::FinishedSpan run_span_fixture() {
  tracing::FinishedSpan span;
  span.context.trace_id = {0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  span.context.span_id = {0, 0, 0, 0, 0, 0, 0, 0x01};
  span.context.trace_flags = tracing::TRACE_FLAG_SAMPLED;
  span.name = "wakemark";
  // The two times lie 876,543,211 ns apart: under a second, though their whole seconds differ.
  span.start_time = tracing::SystemTime(std::chrono::nanoseconds(1'709'277'342'123'456'789));
  span.end_time = tracing::SystemTime(std::chrono::nanoseconds(1'709'277'343'000'000'000));
  span.resource = fixture_resource();
  span.scope = fixture_scope();
  return span;
}

tracing::FinishedSpan session_span_fixture(std::int64_t start_ns, std::int64_t end_ns,
                                           tracing::Status status) {
  tracing::FinishedSpan span = run_span_fixture();
  span.context.span_id = {0, 0, 0, 0, 0, 0, 0, 0x02};
  span.parent_span_id = run_span_fixture().context.span_id;
  span.name = "session";
  span.start_time = tracing::SystemTime(std::chrono::nanoseconds(start_ns));
  span.end_time = tracing::SystemTime(std::chrono::nanoseconds(end_ns));
  span.status = std::move(status);
  return span;
}

}  // namespace wakemark::testing
