#pragma once

// Hands each sampled span, alone, to its exporter on a dedicated thread
// "opentelemetry-exporter", in the order the spans ended. Flush and shutdown return once the
// thread has exported everything queued before them. Results are always success.

#include <memory>
#include <thread>

#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"

namespace wakemark::tracing {

class SimpleSpanProcessor final : public SpanProcessor {
 public:
  explicit SimpleSpanProcessor(std::unique_ptr<SpanExporter> exporter);
  ~SimpleSpanProcessor() override;  // closes the queue and joins the thread

  void on_end(FinishedSpan span) noexcept override;
  TraceResult force_flush() override;
  TraceResult shutdown() override;

  struct Queue;

 private:
  TraceResult request(bool shutdown, const char* what);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace wakemark::tracing
