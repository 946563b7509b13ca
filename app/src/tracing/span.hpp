#pragma once

// A started span. Ended once: explicitly, or when released. Spans that were not sampled
// ignore status, events and ends.
//   Span session = tracer.start_span("session", {.start_time = boot_time});
//   session.set_status(Status::ok());
//   session.end(shutdown_time);

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tracing/finished_span.hpp"
#include "tracing/span_context.hpp"
#include "tracing/trace_config.hpp"

namespace wakemark::tracing {

class TracerProvider;

class Span {
 public:
  Span() = default;  // a span that records nothing
  Span(Span&&) noexcept;
  Span& operator=(Span&&) noexcept;
  ~Span();  // ends the span at the current time if it has not ended

  [[nodiscard]] const SpanContext& context() const noexcept { return context_; }
  [[nodiscard]] bool is_recording() const noexcept;

  void set_attribute(KeyValue attribute);
  // Replaces the status only by one of higher rank (Unset < Error < Ok).
  void set_status(Status status);
  // Timestamped now; at the event limit the oldest event goes and is counted as dropped.
  void add_event(std::string name, std::vector<KeyValue> attributes = {});
  // Ends with exactly the given time (no comparison with the start), or now.
  void end(std::optional<SystemTime> end_time = std::nullopt);

 private:
  friend class Tracer;
  struct Recording;
  Span(SpanContext context, std::shared_ptr<Recording> recording);

  SpanContext context_;
  // Null when not recording or ended. Its block becomes the ended span's shared record.
  std::shared_ptr<Recording> recording_;
  // The ended span's record, held until the handle goes: a span that no processor keeps is then
  // released after end() has returned, not inside it.
  SharedSpan ended_;
};

// How Tracer::start_span starts a span.
struct SpanStartOptions {
  std::optional<SpanKind> kind;          // Internal when absent
  std::optional<SystemTime> start_time;  // now when absent
};

}  // namespace wakemark::tracing
