#pragma once

#include "tracing/finished_span.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::tracing {

// Receives every ended span. Processors are owned by the provider, one instance each.
class SpanProcessor {
 public:
  SpanProcessor() = default;
  SpanProcessor(const SpanProcessor&) = delete;
  SpanProcessor& operator=(const SpanProcessor&) = delete;
  virtual ~SpanProcessor() = default;

  virtual void on_start(const SpanContext& /*span*/) noexcept {}
  // Never blocks the thread that ended the span.
  virtual void on_end(SharedSpan span) noexcept = 0;
  // Returns once every span handed over before has been exported (or failed).
  virtual TraceResult force_flush() = 0;
  // Exports what is held and stops; called once.
  virtual TraceResult shutdown() = 0;
};

}  // namespace wakemark::tracing
