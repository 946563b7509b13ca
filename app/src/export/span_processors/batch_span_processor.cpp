/*
 * Connects the threads that end spans to the batch worker through a shared queue, which the
 * constructor gets by starting that worker. A span is handed over without waiting for its export,
 * and a refusal is only reported. A flush or shutdown instead carries the sending half of a
 * one-shot and blocks on the receiving half. The worker closes the queue as it shuts down, so
 * later calls are refused.
 */
#include "export/span_processors/batch_span_processor.hpp"

#include <optional>
#include <string>
#include <utility>

#include "export/span_processors/batch_worker.hpp"
#include "export/span_processors/one_shot.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {
namespace {

using tracing::TraceError;
using tracing::TraceResult;

constexpr const char* QUEUE_FULL = "cannot send message to batch processor as the channel is full";
constexpr const char* QUEUE_CLOSED =
    "cannot send message to batch processor as the channel is closed";

// Waits for the worker's answer; a worker that ended without one gives an error.
TraceResult wait_for(OneShotReceiver<TraceResult>& receiver) {
  // Empty when the reply was dropped unused, as for a flush still queued behind a shutdown: the
  // worker's final drain discards that request.
  std::optional<TraceResult> result = receiver.wait();
  if (!result) {
    return TraceResult::failure(
        TraceError::other("the batch span processor's worker ended without answering"));
  }
  return std::move(*result);
}

TraceResult refused(Sent sent) {
  return TraceResult::failure(TraceError::other(sent == Sent::Full ? QUEUE_FULL : QUEUE_CLOSED));
}

}  // namespace

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<tracing::SpanExporter> exporter,
                                       BatchSettings settings, Runtime& runtime)
    : queue_(start_batch_worker(std::move(exporter), settings, runtime)) {}

BatchSpanProcessor::~BatchSpanProcessor() {
  if (!shut_down_.load()) {
    (void)shutdown();
  }
}

void BatchSpanProcessor::on_end(tracing::SharedSpan span) noexcept {
  if (!span->context.is_sampled()) {
    return;
  }
  // An exception leaving this noexcept function would terminate the process, so a std::exception
  // becomes a report.
  try {
    if (const Sent sent = queue_->messages.send(std::move(span)); sent != Sent::Queued) {
      tracing::report_trace_error(sent == Sent::Full ? QUEUE_FULL : QUEUE_CLOSED);
    }
  } catch (const std::exception& error) {
    tracing::report_trace_error(std::string("error processing span: ") + error.what());
  }
}

TraceResult BatchSpanProcessor::force_flush() {
  auto [reply, receiver] = make_one_shot<TraceResult>();
  // A flush finds no room where a span would not: it fails at once.
  if (queue_->messages.is_full()) {
    return refused(Sent::Full);
  }
  // An urgent send gets in even when the queue is full, hence the separate test above.
  if (const Sent sent = queue_->messages.send_urgent(
          ProcessorRequest{ProcessorRequest::Kind::Flush, std::move(reply)});
      sent != Sent::Queued) {
    return refused(sent);
  }
  return wait_for(receiver);
}

TraceResult BatchSpanProcessor::shutdown() {
  // Set before the outcome is known, so the destructor does not repeat a shutdown that was refused
  // or failed.
  shut_down_.store(true);
  auto [reply, receiver] = make_one_shot<TraceResult>();
  if (const Sent sent = queue_->messages.send_urgent(
          ProcessorRequest{ProcessorRequest::Kind::Shutdown, std::move(reply)});
      sent != Sent::Queued) {
    return refused(sent);
  }
  return wait_for(receiver);
}

}  // namespace wakemark::span_export
