#pragma once

// The batch processor's worker task: it takes what the processor's callers queue, buffers the
// spans and exports them in batches, and answers flushes and a shutdown. Only it touches the
// buffer and the exporter; it and the exports it starts run on one strand of the runtime.
//
// Ticks come every scheduled delay from the start; at a tick the worker takes what was queued
// while it slept, then exports: a span waits at most one period. Between ticks it wakes when a
// full batch should be waiting (WorkerSchedule), or when a sender wakes it: for a full batch
// after a pause, for a queue crowded beyond the mark where senders step aside, and for a flush
// or a shutdown. After the shutdown, or a failure (reported once; every request still waiting
// is answered with it), it has shut its exporter down and destroyed it, and refuses everything.
//   std::shared_ptr<BatchQueue> queue = start_batch_worker(std::move(exporter), settings, runtime);
//   queue->messages.send(span);

#include <cstddef>
#include <functional>
#include <memory>

#include "export/span_processors/batch_settings.hpp"
#include "export/span_processors/processor_request.hpp"
#include "runtime/runtime.hpp"
#include "tracing/span_exporter.hpp"

namespace wakemark::span_export {

// Between the processor's callers and its worker.
struct BatchQueue {
  BatchQueue(std::size_t capacity, std::function<void()> wake)
      : crowded_at(crowded_mark(capacity)), messages(capacity, std::move(wake), crowded_at) {}

  // Where the pass starts to step aside for the worker, and wakes it if it sleeps: half the
  // queue on one CPU, where the worker needs the pass's CPU to run at all; three quarters with
  // more, where the worker mostly has a CPU of its own.
  static std::size_t crowded_mark(std::size_t capacity) {
    return available_processors() == 1 ? capacity / 2 : capacity - capacity / 4;
  }

  const std::size_t crowded_at;
  ProcessorQueue messages;
};

// Starts the worker on the runtime; its first tick comes one scheduled delay later.
std::shared_ptr<BatchQueue> start_batch_worker(std::unique_ptr<tracing::SpanExporter> exporter,
                                               const BatchSettings& settings, Runtime& runtime);

}  // namespace wakemark::span_export
