#pragma once

// How an export's result meets its timeout on the batch worker's strand: the result comes back
// from the exporter's thread through a gate that the worker closes before its exporter goes, and
// wakes a timer that otherwise fires at the timeout.
//   auto race = std::make_shared<ExportRace>(strand);  race->timer.expires_after(timeout);
//   exporter.export_batch(batch, [race, gate](TraceResult r) { gate->post([=] { ... }); });
//   co_await race->timer.async_wait(...);   // race->result is set unless the timeout came first

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <mutex>
#include <utility>
#include <optional>

#include "tracing/trace_result.hpp"

namespace wakemark::span_export {

using Strand = asio::strand<asio::io_context::executor_type>;

// The way export results come back to the worker from the exporter's thread. Closed when the
// worker is done with its exporter or destroyed: a late result is then dropped rather than
// posted into a runtime that may be gone.
class ResultGate {
 public:
  explicit ResultGate(Strand strand) : strand_(std::move(strand)) {}

  template <typename Handler>
  void post(Handler handler) {
    std::lock_guard guard(lock_);
    if (open_) {
      asio::post(strand_, std::move(handler));
    }
  }
  void close() {
    std::lock_guard guard(lock_);
    open_ = false;
  }

 private:
  std::mutex lock_;
  bool open_ = true;
  Strand strand_;
};

// One export against its timeout; the result and the timer meet on the strand.
struct ExportRace {
  explicit ExportRace(const Strand& strand) : timer(strand) {}
  asio::steady_timer timer;
  std::optional<tracing::TraceResult> result;
};

}  // namespace wakemark::span_export
