#include "export/batch/batch_span_processor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <variant>
#include <vector>

#include "export/batch/one_shot.hpp"
#include "export/batch/ring_buffer.hpp"
#include "fatal.hpp"
#include "logging/log.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {
namespace {

using asio::use_awaitable;
using tracing::FinishedSpan;
using tracing::TraceError;
using tracing::TraceResult;

constexpr const char* QUEUE_FULL = "cannot send message to batch processor as the channel is full";
constexpr const char* QUEUE_CLOSED = "cannot send message to batch processor as the channel is closed";

using Reply = OneShotSender<TraceResult>;

struct ExportSpan {
  FinishedSpan span;
};
struct Flush {
  std::optional<Reply> reply;  // none for the timer's flush
};
struct Shutdown {
  Reply reply;
};
using Message = std::variant<ExportSpan, Flush, Shutdown>;
// Channel payloads must be default-constructible; a variant of them is not always.
struct Envelope {
  Message message;
};

// asio's channel traits, with the message buffer replaced by one that keeps its slots.
template <typename... Signatures>
struct RingChannelTraits : asio::experimental::channel_traits<Signatures...> {
  template <typename... NewSignatures>
  struct rebind {
    using other = RingChannelTraits<NewSignatures...>;
  };
  template <typename Element>
  struct container {
    using type = RingBuffer<Element>;
  };
};

using MessageChannel = asio::experimental::basic_concurrent_channel<asio::any_io_executor, RingChannelTraits<>,
                                                                    void(asio::error_code, Envelope)>;
// What ends an export: the exporter's result, or nothing when the timeout came first.
struct ExportOutcome {
  std::optional<TraceResult> result;
};
using ResultChannel = asio::experimental::concurrent_channel<void(asio::error_code, ExportOutcome)>;
using SignalChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;

using Strand = asio::strand<asio::io_context::executor_type>;

// How long the worker keeps looking for the next message before it sleeps.
constexpr auto LINGER = std::chrono::microseconds(100);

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

}  // namespace

struct BatchSpanProcessor::Queue {
  Queue(asio::io_context& context, std::size_t capacity) : channel(context, capacity) {}
  MessageChannel channel;
  std::atomic<std::uint64_t> sent{0};  // messages put into the channel, for the worker to watch
  std::atomic<bool> shut_down{false};
};

namespace {

// The worker task: only it touches the buffer and the exporter. It and the exports it starts
// run on one strand of the runtime.
class Worker {
 public:
  Worker(std::unique_ptr<tracing::SpanExporter> exporter, const BatchSettings& settings,
         std::shared_ptr<BatchSpanProcessor::Queue> queue, asio::io_context& context)
      : exporter_(std::move(exporter)),
        settings_(settings),
        queue_(std::move(queue)),
        strand_(asio::make_strand(context)),
        timer_(strand_),
        finished_(strand_, settings.max_concurrent_exports) {}

  [[nodiscard]] Strand strand() const { return strand_; }

  static asio::awaitable<void> run(std::shared_ptr<Worker> self) { co_await self->serve(self); }

 private:
  asio::awaitable<void> serve(const std::shared_ptr<Worker>& self) {
    tick_due_ = true;  // the first tick comes at once
    for (;;) {
      if (tick_due_) {
        tick_due_ = false;
        co_await flush(self, std::nullopt);
        arm_timer(self);
      }
      // A tick cancels the wait for the next message; both run on the strand.
      auto [error, envelope] = co_await queue_->channel.async_receive(
          asio::bind_cancellation_slot(tick_.slot(), asio::experimental::as_tuple(use_awaitable)));
      if (error) {
        if (!queue_->channel.is_open()) {
          co_return;  // closed under us: the processor went away unshut
        }
        continue;  // the tick is handled at the top
      }
      ++received_;
      const bool go_on = co_await handle(self, std::move(envelope.message));
      if (!go_on) {
        co_return;
      }
      const bool still_running = co_await take_what_follows(self);
      if (!still_running) {
        co_return;
      }
    }
  }

  // One wait per period: the timer is not touched for each message.
  void arm_timer(const std::shared_ptr<Worker>& self) {
    timer_.expires_after(settings_.scheduled_delay);
    timer_.async_wait([self](asio::error_code error) {
      if (!error) {
        self->tick_due_ = true;
        self->tick_.emit(asio::cancellation_type::all);
      }
    });
  }

  // Takes what else is queued, and what arrives within a short while, without going to sleep:
  // spans of a pass come a few microseconds apart, and waking a sleeping worker for each one
  // would cost the thread that ends them a system call every time. False after a shutdown.
  asio::awaitable<bool> take_what_follows(const std::shared_ptr<Worker>& self) {
    auto idle_since = std::chrono::steady_clock::now();
    while (!tick_due_) {
      // Watched without the channel's lock, so that looking does not slow the sender down.
      std::optional<Message> more;
      if (queue_->sent.load(std::memory_order_acquire) != received_) {
        more = try_receive();
      }
      if (!more) {
        if (std::chrono::steady_clock::now() - idle_since > LINGER) {
          co_return true;
        }
        continue;
      }
      const bool go_on = co_await handle(self, std::move(*more));
      if (!go_on) {
        co_return false;
      }
      idle_since = std::chrono::steady_clock::now();
    }
    co_return true;
  }

  std::optional<Message> try_receive() {
    std::optional<Message> message;
    queue_->channel.try_receive([&](asio::error_code, Envelope e) { message.emplace(std::move(e.message)); });
    if (message) {
      ++received_;
    }
    return message;
  }

  // False once the shutdown is handled.
  asio::awaitable<bool> handle(const std::shared_ptr<Worker>& self, Message message) {
    if (auto* span = std::get_if<ExportSpan>(&message)) {
      buffer_.push_back(std::move(span->span));
      if (buffer_.size() == settings_.max_export_batch_size) {
        co_await export_full_batch(self);
      }
      co_return true;
    }
    if (auto* flush_message = std::get_if<Flush>(&message)) {
      logging::log(logging::Level::Trace, BATCH_LOG_TARGET, [] { return "flush requested"; });
      co_await flush(self, std::move(flush_message->reply));
      co_return true;
    }
    logging::log(logging::Level::Trace, BATCH_LOG_TARGET, [] { return "shutdown requested"; });
    // What was queued before the queue closes goes out with the final export; nothing is
    // accepted after it.
    while (std::optional<Message> more = try_receive()) {
      if (auto* span = std::get_if<ExportSpan>(&*more)) {
        buffer_.push_back(std::move(span->span));
      }
    }
    queue_->channel.close();
    TraceResult result = co_await export_everything(self);
    exporter_->shutdown();
    answer(std::move(std::get<Shutdown>(message).reply), std::move(result));
    co_return false;
  }

  asio::awaitable<void> flush(const std::shared_ptr<Worker>& self, std::optional<Reply> reply) {
    TraceResult result = co_await export_everything(self);
    if (reply) {
      answer(std::move(*reply), std::move(result));
    } else {
      report_if_failed(result);
    }
  }

  // The buffer, then every export still in flight.
  // (g++ 12 mishandles co_await inside conditional expressions and call arguments: every
  // awaited result below is taken into a variable of its own first.)
  asio::awaitable<TraceResult> export_everything(const std::shared_ptr<Worker>& self) {
    std::optional<TraceResult> result;
    if (!buffer_.empty()) {
      TraceResult exported = co_await export_with_timeout(self, take_buffer());
      result.emplace(std::move(exported));
    }
    while (in_flight_ > 0) {
      co_await finished_.async_receive(use_awaitable);
    }
    co_return result ? std::move(*result) : TraceResult::success();
  }

  asio::awaitable<void> export_full_batch(const std::shared_ptr<Worker>& self) {
    if (settings_.max_concurrent_exports == 1) {
      const TraceResult exported = co_await export_with_timeout(self, take_buffer());
      report_if_failed(exported);
      co_return;
    }
    while (in_flight_ >= settings_.max_concurrent_exports) {
      co_await finished_.async_receive(use_awaitable);
    }
    ++in_flight_;
    asio::co_spawn(strand_, export_in_flight(self, take_buffer()), asio::detached);
  }

  static asio::awaitable<void> export_in_flight(std::shared_ptr<Worker> self, std::vector<FinishedSpan> batch) {
    const TraceResult exported = co_await self->export_with_timeout(self, std::move(batch));
    report_if_failed(exported);
    --self->in_flight_;
    (void)self->finished_.try_send(asio::error_code{}, std::size_t{1});
  }

  // The exporter's operation races the export timeout; a late export is abandoned.
  asio::awaitable<TraceResult> export_with_timeout(std::shared_ptr<Worker> self, std::vector<FinishedSpan> batch) {
    const std::size_t spans = batch.size();
    // The first of the two to arrive decides; the other lands in the channel unread.
    auto outcome = std::make_shared<ResultChannel>(strand_, 2);
    asio::steady_timer timeout(strand_, settings_.export_timeout);
    timeout.async_wait([outcome](asio::error_code error) {
      if (!error) {
        (void)outcome->try_send(asio::error_code{}, ExportOutcome{});
      }
    });
    tracing::ExportHandle handle = exporter_->export_batch(std::move(batch), [outcome](TraceResult r) {
      (void)outcome->try_send(asio::error_code{}, ExportOutcome{std::move(r)});
    });
    ExportOutcome first = co_await outcome->async_receive(use_awaitable);
    timeout.cancel();
    TraceResult done = first.result ? std::move(*first.result)
                                    : TraceResult::failure(TraceError::export_timed_out(static_cast<std::uint64_t>(
                                          std::chrono::duration_cast<std::chrono::seconds>(self->settings_.export_timeout).count())));
    if (!first.result) {
      handle.abandon();
    }
    logging::log(logging::Level::Debug, BATCH_LOG_TARGET, [&] {
      return logging::Message("exported span batch", {{"spans", std::uint64_t{spans}}, {"ok", done.ok()}});
    });
    co_return done;
  }

  std::vector<FinishedSpan> take_buffer() {
    std::vector<FinishedSpan> batch;
    batch.reserve(settings_.max_export_batch_size);
    batch.swap(buffer_);
    return batch;
  }

  std::unique_ptr<tracing::SpanExporter> exporter_;
  const BatchSettings settings_;
  std::shared_ptr<BatchSpanProcessor::Queue> queue_;
  Strand strand_;
  asio::steady_timer timer_;
  asio::cancellation_signal tick_;
  bool tick_due_ = false;
  std::uint64_t received_ = 0;  // messages taken from the queue, against Queue::sent
  SignalChannel finished_;  // one signal per export in flight that has ended
  std::vector<FinishedSpan> buffer_;
  std::size_t in_flight_ = 0;
};

// Waits for the worker's answer; a worker that ended without one gives an error.
TraceResult wait_for(OneShotReceiver<TraceResult>& receiver) {
  std::optional<TraceResult> result = receiver.wait();
  if (!result) {
    return TraceResult::failure(TraceError::other("the batch span processor's worker ended without answering"));
  }
  return std::move(*result);
}

}  // namespace

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<tracing::SpanExporter> exporter, BatchSettings settings,
                                       Runtime& runtime)
    : queue_(std::make_shared<Queue>(runtime.context(), settings.max_queue_size)) {
  auto worker = std::make_shared<Worker>(std::move(exporter), settings, queue_, runtime.context());
  const Strand strand = worker->strand();
  asio::co_spawn(strand, Worker::run(std::move(worker)), asio::detached);
}

BatchSpanProcessor::~BatchSpanProcessor() {
  if (!queue_->shut_down.load()) {
    (void)shutdown();
  }
}

void BatchSpanProcessor::on_end(FinishedSpan span) noexcept {
  if (!span.context.is_sampled()) {
    return;
  }
  try {
    if (queue_->channel.try_send(asio::error_code{}, Envelope{ExportSpan{std::move(span)}})) {
      queue_->sent.fetch_add(1, std::memory_order_release);
    } else {
      tracing::report_trace_error(queue_->channel.is_open() ? QUEUE_FULL : QUEUE_CLOSED);
    }
  } catch (const std::exception& error) {
    tracing::report_trace_error(std::string("error processing span: ") + error.what());
  }
}

TraceResult BatchSpanProcessor::force_flush() {
  auto [reply, receiver] = make_one_shot<TraceResult>();
  if (!queue_->channel.try_send(asio::error_code{}, Envelope{Flush{std::move(reply)}})) {
    return TraceResult::failure(TraceError::other(queue_->channel.is_open() ? QUEUE_FULL : QUEUE_CLOSED));
  }
  queue_->sent.fetch_add(1, std::memory_order_release);
  return wait_for(receiver);
}

TraceResult BatchSpanProcessor::shutdown() {
  queue_->shut_down.store(true);
  auto [reply, receiver] = make_one_shot<TraceResult>();
  // Unlike a flush, the shutdown waits for room: the worker must hear of it to export what is
  // still queued. Only the caller waits; ending a span never does.
  // (A plain promise: asio's use_future would start the system executor's own thread pool.)
  std::promise<asio::error_code> sent;
  std::future<asio::error_code> sent_result = sent.get_future();
  queue_->channel.async_send(asio::error_code{}, Envelope{Shutdown{std::move(reply)}},
                             [&sent](asio::error_code error) { sent.set_value(error); });
  if (sent_result.get()) {
    return TraceResult::failure(TraceError::other(QUEUE_CLOSED));
  }
  queue_->sent.fetch_add(1, std::memory_order_release);
  return wait_for(receiver);
}

}  // namespace wakemark::span_export
