#pragma once

// One export against its timeout, on the batch worker's strand: the result comes back from the
// exporter's thread through a gate that the worker closes before its exporter goes, and wakes a
// timer that otherwise fires at the timeout, when the late export is abandoned. The worker's
// coroutine awaits the timer between the two halves.
//   auto gate = std::make_shared<ExportResultGate>(strand);
//   std::shared_ptr<TimedExport> timed = start_export(exporter, std::move(batch), gate, timeout);
//   co_await wait_for(timed->timer);   // fires at the timeout, or is cancelled by the result
//   TraceResult result = finish_export(*timed, timeout);

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/strand.hpp"
#include "tracing/span_exporter.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::span_export {

// The way export results come back to the worker from the exporter's thread. Closed when the
// worker is done with its exporter or destroyed: a late result is then dropped rather than
// posted into a runtime that may be gone.
class ExportResultGate {
 public:
  explicit ExportResultGate(Strand strand) : strand_(std::move(strand)) {}

  template <typename Handler>
  void post(Handler handler) {
    std::lock_guard guard(lock_);
    if (open_) {
      boost::asio::post(strand_, std::move(handler));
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

// One export under way: the result and the timer meet on the strand.
struct TimedExport {
  explicit TimedExport(const Strand& strand) : timer(strand) {}
  boost::asio::steady_timer timer;  // fires at the timeout, or is cancelled by the result
  std::optional<tracing::TraceResult> result;
  tracing::ExportHandle handle;
  std::size_t spans = 0;
};

// Hands `batch` to the exporter and sets its timer to `timeout`. On the gate's strand.
std::shared_ptr<TimedExport> start_export(tracing::SpanExporter& exporter, tracing::SpanBatch batch,
                                          const std::shared_ptr<ExportResultGate>& gate,
                                          std::chrono::milliseconds timeout);

// Once the timer's wait has ended: the result, or an export-timed-out error (the late export
// is abandoned). Logs "exported span batch".
tracing::TraceResult finish_export(TimedExport& timed, std::chrono::milliseconds timeout);

}  // namespace wakemark::span_export
