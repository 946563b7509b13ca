#pragma once

// Queues every sampled ended span without blocking and sends them in batches from one worker
// task on the runtime: when a full batch is buffered, on the periodic timer, at force flush and
// at shutdown. Spans are lost, each with one reporter line, when the queue really holds
// max-queue-size spans, or is closed.
//
// Spans travel through a SpanHandOff: ending one takes an uncontended lock and appends. The
// worker sleeps on its timer until a full batch is waiting, the timer is due, or a flush or a
// shutdown comes; only then does the sender post it a wake-up. A timer tick, a flush or an
// export in flight never makes the queue refuse a span.
//
// Stopping: the worker ends after the shutdown. Before it answers, it has shut the exporter
// down and destroyed it; export results that arrive after that, or after the worker was
// destroyed with its runtime, are cut off. The HTTP traffic runs on the runtime itself, so once
// shutdown() has returned, no thread of the export path but the runtime's own can touch the
// runtime, which may then go.
//   BatchSpanProcessor processor(std::move(otlp_exporter), batch_settings_from_env(env), runtime);

#include <atomic>
#include <memory>

#include "export/span_processors/batch_settings.hpp"
#include "runtime/runtime.hpp"
#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"

namespace wakemark::span_export {

struct BatchQueue;  // shared with the worker (batch_worker.hpp)

class BatchSpanProcessor final : public tracing::SpanProcessor {
 public:
  // Starts the worker on the runtime; the first timer tick comes one scheduled delay later.
  BatchSpanProcessor(std::unique_ptr<tracing::SpanExporter> exporter, BatchSettings settings,
                     Runtime& runtime);
  ~BatchSpanProcessor() override;  // shuts down if that was not done

  // One queue insertion; never blocks.
  void on_end(tracing::SharedSpan span) noexcept override;
  // Blocks until the worker has exported what it held; a full or closed queue fails at once.
  tracing::TraceResult force_flush() override;
  // Blocks until the worker has exported what it held, shut the exporter down and ended.
  // The shutdown always finds room in an open queue, so nothing queued is dropped.
  tracing::TraceResult shutdown() override;

 private:
  std::shared_ptr<BatchQueue> queue_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace wakemark::span_export
