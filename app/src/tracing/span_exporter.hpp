#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tracing/finished_span.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::tracing {

// Completes an export; may be called on any thread, before or after export_batch returns.
using ExportCallback = std::function<void(TraceResult)>;

// Lets the caller abandon an export it no longer waits for (an export timeout). Abandoning
// cancels what is still under way (a request in flight is dropped); the export's callback is
// still called exactly once, with an error if it had not been called yet. May be called on
// any thread; an empty handle does nothing.
class ExportHandle {
 public:
  ExportHandle() = default;
  explicit ExportHandle(std::function<void()> abandon) : abandon_(std::move(abandon)) {}

  void abandon() {
    if (abandon_) {
      std::exchange(abandon_, {})();
    }
  }

 private:
  std::function<void()> abandon_;
};

// Sends ordered batches of ended spans somewhere. Called by one processor at a time.
class SpanExporter {
 public:
  SpanExporter() = default;
  SpanExporter(const SpanExporter&) = delete;
  SpanExporter& operator=(const SpanExporter&) = delete;
  virtual ~SpanExporter() = default;

  // Starts exporting; `done` is called exactly once with the outcome. Failures are results;
  // only a fatal failure unwinds out of it. An exporter that needs the spans after it has
  // returned takes them; otherwise the caller keeps the batch and may hand it back.
  virtual ExportHandle export_batch(SpanBatch&& batch, ExportCallback done) = 0;
  virtual void shutdown() noexcept = 0;

  // A caller with several exports at hand may let a stream exporter gather their output and
  // write it in fewer calls. True when the exporter holds output from now on: the exports
  // that follow may then complete only in write_held_output, which writes what is held, ends
  // the holding and completes them all, in order.
  virtual bool hold_output() noexcept { return false; }
  virtual void write_held_output() noexcept {}
};

}  // namespace wakemark::tracing
