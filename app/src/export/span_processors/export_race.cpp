/*
 * Splits an export with a deadline into a start and a finish, with the caller waiting on the timer
 * in between. Either the result or the timeout ends that wait, and the finish tells them apart
 * only by whether a result has been stored.
 */
#include "export/span_processors/export_race.hpp"

#include <cstdint>

#include "export/span_processors/batch_worker.hpp"
#include "logging/log.hpp"

namespace wakemark::span_export {

std::shared_ptr<ExportRace> start_export(tracing::SpanExporter& exporter, tracing::SpanBatch batch,
                                         const std::shared_ptr<ResultGate>& gate,
                                         std::chrono::milliseconds timeout) {
  auto race = std::make_shared<ExportRace>(gate->strand());
  race->spans = batch.size();
  race->timer.expires_after(timeout);
  race->handle =
      exporter.export_batch(std::move(batch), [race, gate](tracing::TraceResult result) mutable {
        // Posting to the strand keeps the exporter's thread from touching the result and the timer
        // itself; the captured pointer keeps both alive for a late answer.
        gate->post([race, result = std::move(result)]() mutable {
          race->result.emplace(std::move(result));
          race->timer.cancel();
        });
      });
  return race;
}

tracing::TraceResult finish_export(ExportRace& race, std::chrono::milliseconds timeout) {
  const bool answered = race.result.has_value();
  if (!answered) {
    race.handle.abandon();
  }
  // The cast to seconds drops the fraction: a timeout of 2500 ms is reported as 2.
  tracing::TraceResult done =
      answered ? std::move(*race.result)
               : tracing::TraceResult::failure(
                     tracing::TraceError::export_timed_out(static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
  logging::log(logging::Level::Debug, BATCH_LOG_TARGET, [&] {
    return logging::Message("exported span batch",
                            {{"spans", std::uint64_t{race.spans}}, {"ok", done.ok()}});
  });
  return done;
}

}  // namespace wakemark::span_export
