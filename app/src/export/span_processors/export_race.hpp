#pragma once

// One export against its timeout, on the batch worker's strand: the result comes back from the
// exporter's thread through a gate that the worker closes before its exporter goes, and wakes a
// timer that otherwise fires at the timeout, when the late export is abandoned.
//   auto gate = std::make_shared<ResultGate>(strand);
//   TraceResult result = co_await export_within(exporter, std::move(batch), gate, timeout);

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "tracing/span_exporter.hpp"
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
  [[nodiscard]] const Strand& strand() const { return strand_; }

 private:
  std::mutex lock_;
  bool open_ = true;
  Strand strand_;
};

// Exports `batch` and awaits the result, or an export-timed-out error once `timeout` has come
// first. Runs on the gate's strand; `exporter` is used only before the first suspension. Logs
// "exported span batch".
asio::awaitable<tracing::TraceResult> export_within(tracing::SpanExporter& exporter,
                                                    tracing::SpanBatch batch,
                                                    std::shared_ptr<ResultGate> gate,
                                                    std::chrono::milliseconds timeout);

}  // namespace wakemark::span_export
