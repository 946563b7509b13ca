/*
 * Runs one batch export against a deadline in two halves that share a TimedExport: the first arms
 * the timer and hands the batch over, the second turns what has arrived by then into the final
 * result.
 */
#include "export/span_processors/timed_export.hpp"

#include <cstdint>

#include "export/span_processors/batch_settings.hpp"
#include "logging/log.hpp"

namespace wakemark::span_export {

std::shared_ptr<TimedExport> start_export(tracing::SpanExporter& exporter, tracing::SpanBatch batch,
                                          const std::shared_ptr<ExportResultGate>& gate,
                                          std::chrono::milliseconds timeout) {
  auto timed = std::make_shared<TimedExport>(gate->strand());
  // Read before the batch is moved away below; the closing log line needs the count.
  timed->spans = batch.size();
  timed->timer.expires_after(timeout);
  timed->handle =
      exporter.export_batch(std::move(batch), [timed, gate](tracing::TraceResult result) mutable {
        gate->post([timed, result = std::move(result)]() mutable {
          timed->result.emplace(std::move(result));
          // Cancelling ends only a wait already pending, so the caller must begin waiting before
          // it gives up the strand.
          timed->timer.cancel();
        });
      });
  return timed;
}

tracing::TraceResult finish_export(TimedExport& timed, std::chrono::milliseconds timeout) {
  const bool answered = timed.result.has_value();
  if (!answered) {
    timed.handle.abandon();
  }
  // The move leaves the optional engaged with a spent value, so finish each export once.
  tracing::TraceResult done =
      answered ? std::move(*timed.result)
               : tracing::TraceResult::failure(
                     tracing::TraceError::export_timed_out(static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
  logging::log(logging::Level::Debug, BATCH_LOG_TARGET, [&] {
    return logging::Message("exported span batch",
                            {{"spans", std::uint64_t{timed.spans}}, {"ok", done.ok()}});
  });
  return done;
}

}  // namespace wakemark::span_export
