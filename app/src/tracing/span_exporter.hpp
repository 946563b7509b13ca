#pragma once

#include <functional>
#include <vector>

#include "tracing/finished_span.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::tracing {

// Completes an export; may be called on any thread, before or after export_batch returns.
using ExportCallback = std::function<void(TraceResult)>;

// Sends ordered batches of ended spans somewhere. Called by one processor at a time.
class SpanExporter {
 public:
  SpanExporter() = default;
  SpanExporter(const SpanExporter&) = delete;
  SpanExporter& operator=(const SpanExporter&) = delete;
  virtual ~SpanExporter() = default;

  // Starts exporting; `done` is called exactly once with the outcome. Failures are results;
  // only a fatal failure unwinds out of it.
  virtual void export_batch(std::vector<FinishedSpan> batch, ExportCallback done) = 0;
  virtual void shutdown() noexcept = 0;
};

}  // namespace wakemark::tracing
