// One file for one coroutine's state: the worker's loop, its flushes, its shutdown and its
// exports share the buffer, the hand and the timers, and read best beside each other.

#include "export/span_processors/batch_worker.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "export/span_processors/timed_export.hpp"
#include "export/span_processors/worker_schedule.hpp"
#include "failure/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {
namespace {

using Clock = std::chrono::steady_clock;
using tracing::TraceError;
using tracing::TraceResult;

// The buffer is pre-sized to the last batch, up to this many spans; beyond, it grows as needed.
constexpr std::size_t MAX_PRESIZED_BATCH = 4096;

using Reply = OneShotSender<TraceResult>;

// Waits for the timer to fire or be cancelled: a cancelled wait is how the worker is woken, so
// its error code is taken as a value, not thrown.
boost::asio::awaitable<void> wait_for(boost::asio::steady_timer& timer) {
  boost::system::error_code fired_or_cancelled;
  co_await timer.async_wait(
      boost::asio::redirect_error(boost::asio::use_awaitable, fired_or_cancelled));
}

void report_if_failed(const TraceResult& result) {
  if (!result.ok()) {
    tracing::report_trace_error(result.error());
  }
}

void answer(Reply reply, TraceResult result) {
  const std::string form = result.debug_form();
  if (!reply.send(std::move(result))) {
    tracing::report_trace_error("failed to send flush result: " + form);
  }
}

// The worker task (batch_worker.hpp).
class Worker {
 public:
  Worker(std::unique_ptr<tracing::SpanExporter> exporter, const BatchSettings& settings,
         boost::asio::io_context& context)
      : settings_(settings),
        schedule_(Clock::now(), settings.scheduled_delay, settings.max_export_batch_size),
        strand_(boost::asio::make_strand(context)),
        alarm_(strand_),
        exports_changed_(strand_),
        results_(std::make_shared<ExportResultGate>(strand_)),
        exporter_(std::move(exporter)) {}

  // Destroyed after its last task, or with the runtime: nothing may reach the runtime after.
  ~Worker() {
    results_->close();
    if (queue_) {
      queue_->messages.close();
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void attach(std::shared_ptr<BatchQueue> queue) {
    queue_ = std::move(queue);
    taken_ = queue_->messages.storage();
  }
  [[nodiscard]] Strand strand() const { return strand_; }
  // On the strand: ends the worker's sleep.
  void wake() { alarm_.cancel(); }

  static boost::asio::awaitable<void> run(std::shared_ptr<Worker> self) {
    std::optional<std::string> failure;
    try {
      co_await self->serve(self);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (const FatalError& error) {
      failure = error.what();
    }
    if (failure) {
      self->fail(*failure);
    }
  }

 private:
  // Ticks come every period from the processor's start. At a tick the worker first takes what
  // was queued while it slept, then exports: a span waits at most one period. A tick that falls
  // while an export is under way comes once, when it ends.
  boost::asio::awaitable<void> serve(const std::shared_ptr<Worker>& self) {
    for (;;) {
      if (next_ == taken_.size() && next_request_ == requests_.size()) {
        clear_hand();
        release_buffered();
        if (tick_taken_) {
          co_await flush(self);
          schedule_.tick_done(*std::exchange(tick_taken_, std::nullopt));
        } else if (const Clock::time_point now = Clock::now(); schedule_.tick_due(now)) {
          tick_taken_ = now;
          (void)take_queued(now);
        } else if (!take_queued(now) && queue_->messages.may_sleep_until_queued(sender_wake_at())) {
          alarm_.expires_at(
              schedule_.wake_time(now, settings_.max_export_batch_size - buffer_.size()));
          co_await wait_for(alarm_);
        }
        continue;
      }
      while (next_ < taken_.size()) {
        buffer_.push_back(taken_[next_++]);  // a copy: the queue's storage is only read here
        ++unreleased_;
        if (buffer_.size() >= settings_.max_export_batch_size) {
          co_await export_full_batch(self);
        }
      }
      while (next_request_ < requests_.size()) {
        ProcessorRequest& request = requests_[next_request_++];
        answering_ = std::move(request.reply);
        if (request.kind == ProcessorRequest::Kind::Shutdown) {
          co_await shut_down(self);
          co_return;
        }
        logging::log(logging::Level::Trace, BATCH_LOG_TARGET, [] { return "flush requested"; });
        co_await flush(self);
      }
    }
  }

  // The spans and requests in hand are spent; the spans' storage goes back to the queue at the
  // next take.
  void clear_hand() {
    taken_.clear();
    next_ = 0;
    requests_.clear();
    next_request_ = 0;
  }

  // While spans flow at a pace that fills a batch in a millisecond or more, the worker wakes
  // itself when the next batch should be full: a sender then almost never pays for waking it
  // (a system call that costs microseconds, and on one CPU the whole export before its end()
  // returns). A sender wakes it for a full batch after a pause or in a faster flow, where that
  // cost is shared by the spans of a few hundred microseconds, when the queue fills faster than
  // the pace, and for a flush or a shutdown.
  bool take_queued(Clock::time_point now) {
    const bool taken = queue_->messages.take_all(taken_, requests_);
    schedule_.taken(now, taken_.size());
    return taken;
  }

  // A full batch's worth when the worker sleeps to the tick; while it wakes itself, only a queue
  // so full that the pass starts stepping aside for it, which it must then be awake to use.
  [[nodiscard]] std::size_t sender_wake_at() const {
    const std::size_t room = settings_.max_export_batch_size - buffer_.size();
    return schedule_.wakes_itself() ? std::max(room, queue_->crowded_at) : room;
  }

  // What was queued before the queue closed goes out with the final export; nothing is
  // accepted after it.
  boost::asio::awaitable<void> shut_down(const std::shared_ptr<Worker>& self) {
    logging::log(logging::Level::Trace, BATCH_LOG_TARGET, [] { return "shutdown requested"; });
    queue_->messages.close();
    drain_remaining([&](const tracing::SharedSpan& span) { buffer_.push_back(span); },
                    [](ProcessorRequest&) {});
    TraceResult result = co_await export_everything(self);
    retire_exporter();
    answer_request(std::move(result));
  }

  // Reported once; every flush and shutdown still waiting is answered with the error, and
  // the queue refuses everything after.
  void fail(const std::string& what) noexcept {
    const std::string text = "the batch span processor's worker failed: " + what;
    tracing::report_trace_error(text);
    queue_->messages.close();
    try {
      answer_request(TraceResult::failure(TraceError::other(text)));
      drain_remaining([](const tracing::SharedSpan&) {},
                      [&](ProcessorRequest& request) {
                        answer(std::move(request.reply),
                               TraceResult::failure(TraceError::other(text)));
                      });
    } catch (...) {
      clear_hand();  // the waiters still learn that no answer comes
    }
    buffer_.clear();
    retire_exporter();
  }

  // Shuts the exporter down and destroys it; results still on their way are dropped.
  void retire_exporter() noexcept {
    if (exporter_) {
      exporter_->shutdown();
      results_->close();
      exporter_.reset();
    }
  }

  // Every span and request not yet handled, in the hand and then in the (closed) queue.
  template <typename VisitSpan, typename VisitRequest>
  void drain_remaining(VisitSpan visit_span, VisitRequest visit_request) {
    do {
      for (; next_ < taken_.size(); ++next_) {
        visit_span(taken_[next_]);
      }
      for (; next_request_ < requests_.size(); ++next_request_) {
        visit_request(requests_[next_request_]);
      }
      clear_hand();
    } while (queue_->messages.take_all(taken_, requests_));
  }

  void release_buffered() { queue_->messages.release(std::exchange(unreleased_, 0)); }

  // Answers the flush being handled; the timer's has nobody to answer.
  boost::asio::awaitable<void> flush(const std::shared_ptr<Worker>& self) {
    TraceResult result = co_await export_everything(self);
    if (answering_) {
      answer_request(std::move(result));
    } else {
      report_if_failed(result);
    }
  }

  void answer_request(TraceResult result) {
    if (answering_) {
      answer(std::move(*std::exchange(answering_, std::nullopt)), std::move(result));
    }
  }

  // The buffer, then every export still in flight.
  // (g++ 12 mishandles co_await inside conditional expressions and call arguments: every
  // awaited result below is taken into a variable of its own first.)
  boost::asio::awaitable<TraceResult> export_everything(const std::shared_ptr<Worker>& self) {
    std::optional<TraceResult> result;
    if (!buffer_.empty()) {
      TraceResult exported = co_await export_with_timeout(self, take_buffer());
      result.emplace(std::move(exported));
    }
    while (in_flight_ > 0) {
      co_await wait_for_exports_changed();
    }
    co_return result ? std::move(*result) : TraceResult::success();
  }

  boost::asio::awaitable<void> export_full_batch(const std::shared_ptr<Worker>& self) {
    if (settings_.max_concurrent_exports == 1) {
      const TraceResult exported = co_await export_with_timeout(self, take_buffer());
      report_if_failed(exported);
      co_return;
    }
    while (in_flight_ >= settings_.max_concurrent_exports) {
      co_await wait_for_exports_changed();
    }
    ++in_flight_;
    boost::asio::co_spawn(strand_, export_in_flight(self, take_buffer()), boost::asio::detached);
  }

  boost::asio::awaitable<void> wait_for_exports_changed() {
    exports_changed_.expires_at(Clock::time_point::max());
    co_await wait_for(exports_changed_);
  }

  static boost::asio::awaitable<void> export_in_flight(std::shared_ptr<Worker> self,
                                                       tracing::SpanBatch batch) {
    const TraceResult exported = co_await self->export_with_timeout(self, std::move(batch));
    report_if_failed(exported);
    --self->in_flight_;
    self->exports_changed_.cancel();
  }

  boost::asio::awaitable<TraceResult> export_with_timeout(std::shared_ptr<Worker> self,
                                                          tracing::SpanBatch batch) {
    release_buffered();
    const std::shared_ptr<TimedExport> timed =
        start_export(*exporter_, std::move(batch), results_, self->settings_.export_timeout);
    // Completes at the timeout, or earlier when the result cancels it.
    co_await wait_for(timed->timer);
    TraceResult exported = finish_export(*timed, self->settings_.export_timeout);
    co_return exported;
  }

  tracing::SpanBatch take_buffer() {
    tracing::SpanBatch batch;
    batch.swap(buffer_);
    buffer_.reserve(std::min(batch.size(), MAX_PRESIZED_BATCH));
    return batch;
  }

  const BatchSettings settings_;
  WorkerSchedule schedule_;
  std::optional<Clock::time_point> tick_taken_;  // a tick whose queue is in the hand, when it came
  std::shared_ptr<BatchQueue> queue_;
  Strand strand_;
  boost::asio::steady_timer alarm_;  // the sleep until the next tick; a wake-up cancels it
  boost::asio::steady_timer exports_changed_;  // cancelled when an export in flight ends
  std::shared_ptr<ExportResultGate> results_;
  std::unique_ptr<tracing::SpanExporter> exporter_;
  tracing::SpanBatch taken_;                // taken from the queue, handled from next_ on
  std::vector<ProcessorRequest> requests_;  // likewise, from next_request_ on, after the spans
  std::optional<Reply> answering_;          // of the flush or shutdown being handled
  std::size_t next_ = 0;
  std::size_t next_request_ = 0;
  std::size_t unreleased_ = 0;  // spans moved into the buffer since the queue last heard of it
  tracing::SpanBatch buffer_;
  std::size_t in_flight_ = 0;
};

}  // namespace

std::shared_ptr<BatchQueue> start_batch_worker(std::unique_ptr<tracing::SpanExporter> exporter,
                                               const BatchSettings& settings, Runtime& runtime) {
  auto worker = std::make_shared<Worker>(std::move(exporter), settings, runtime.context());
  const Strand strand = worker->strand();
  auto queue = std::make_shared<BatchQueue>(
      settings.max_queue_size, [strand, weak = std::weak_ptr<Worker>(worker)] {
        boost::asio::post(strand, [weak] {
          if (const std::shared_ptr<Worker> alive = weak.lock()) {
            alive->wake();
          }
        });
      });
  worker->attach(queue);
  boost::asio::co_spawn(strand, Worker::run(std::move(worker)), boost::asio::detached);
  return queue;
}

}  // namespace wakemark::span_export
