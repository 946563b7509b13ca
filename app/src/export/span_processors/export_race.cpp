#include "export/span_processors/export_race.hpp"

#include <cstdint>
#include <optional>

#include <asio/steady_timer.hpp>

#include "export/span_processors/as_tuple.hpp"
#include "export/span_processors/batch_worker.hpp"
#include "logging/log.hpp"

namespace wakemark::span_export {
namespace {

// The result and the timer meet on the strand.
struct ExportRace {
  explicit ExportRace(const Strand& strand) : timer(strand) {}
  asio::steady_timer timer;
  std::optional<tracing::TraceResult> result;
};

}  // namespace

asio::awaitable<tracing::TraceResult> export_within(tracing::SpanExporter& exporter,
                                                    tracing::SpanBatch batch,
                                                    std::shared_ptr<ResultGate> gate,
                                                    std::chrono::milliseconds timeout) {
  const std::size_t spans = batch.size();
  auto race = std::make_shared<ExportRace>(gate->strand());
  race->timer.expires_after(timeout);
  tracing::ExportHandle handle =
      exporter.export_batch(std::move(batch), [race, gate](tracing::TraceResult result) mutable {
        gate->post([race, result = std::move(result)]() mutable {
          race->result.emplace(std::move(result));
          race->timer.cancel();
        });
      });
  // Completes at the timeout, or earlier when the result cancels it.
  co_await race->timer.async_wait(AS_TUPLE);
  const bool answered = race->result.has_value();
  if (!answered) {
    handle.abandon();
  }
  tracing::TraceResult done =
      answered ? std::move(*race->result)
               : tracing::TraceResult::failure(
                     tracing::TraceError::export_timed_out(static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
  logging::log(logging::Level::Debug, BATCH_LOG_TARGET, [&] {
    return logging::Message("exported span batch",
                            {{"spans", std::uint64_t{spans}}, {"ok", done.ok()}});
  });
  co_return done;
}

}  // namespace wakemark::span_export
