#pragma once

// Queues every sampled ended span without blocking and sends them in batches from one worker
// task on the runtime: when a full batch is buffered, on the periodic timer, at force flush and
// at shutdown. Spans are lost, each with one reporter line, when the queue is full or closed.
//   BatchSpanProcessor processor(std::move(otlp_exporter), batch_settings_from_env(env), runtime);

#include <memory>

#include "export/batch/batch_settings.hpp"
#include "runtime.hpp"
#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"

namespace wakemark::span_export {

inline constexpr const char* BATCH_LOG_TARGET = "opentelemetry_sdk::batch_processor";

class BatchSpanProcessor final : public tracing::SpanProcessor {
 public:
  // Starts the worker on the runtime; the first timer tick comes at once.
  BatchSpanProcessor(std::unique_ptr<tracing::SpanExporter> exporter, BatchSettings settings, Runtime& runtime);
  ~BatchSpanProcessor() override;

  // One queue insertion; never blocks.
  void on_end(tracing::FinishedSpan span) noexcept override;
  // Blocks until the worker has exported what it held; a full or closed queue fails at once.
  tracing::TraceResult force_flush() override;
  // Blocks until the worker has exported what it held, shut the exporter down and ended. It
  // waits for room in a full queue, so nothing queued is dropped.
  tracing::TraceResult shutdown() override;

  struct Queue;  // shared with the worker

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace wakemark::span_export
