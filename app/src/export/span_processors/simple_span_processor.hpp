#pragma once

// Hands each sampled span, alone, to its exporter on a dedicated thread
// "opentelemetry-exporter", in the order the spans ended. Flush and shutdown return once the
// thread has exported everything queued before them. Results are always success.
//
// The thread sleeps while nothing is queued. The sender wakes it once 4,096 lines wait, or at
// once for a flush or a shutdown; a sleeping thread that has just had work also wakes on its
// own after a short while (about 10 ms), so a lone line is not held back. It lets a stream exporter
// write every line it took in one call.

#include <memory>
#include <thread>

#include "export/span_processors/processor_request.hpp"
#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"

namespace wakemark::span_export {

class SimpleSpanProcessor final : public tracing::SpanProcessor {
 public:
  explicit SimpleSpanProcessor(std::unique_ptr<tracing::SpanExporter> exporter);
  ~SimpleSpanProcessor() override;  // closes the queue and joins the thread

  void on_end(tracing::SharedSpan span) noexcept override;
  tracing::TraceResult force_flush() override;
  tracing::TraceResult shutdown() override;

  struct Queue;

 private:
  tracing::TraceResult request(ProcessorRequest::Kind kind);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace wakemark::span_export
