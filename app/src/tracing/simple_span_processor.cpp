#include "tracing/simple_span_processor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <variant>

#include "fatal.hpp"
#include "logging/log.hpp"
#include "thread_name.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::tracing {
namespace {

constexpr const char* LOG_TARGET = "opentelemetry_sdk::simple_processor";

// An unbuffered reply: the answer is handed over only while the requester waits for it.
class Rendezvous {
 public:
  // Requester side: blocks until answered (true) or the responder is gone (false).
  bool wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return answered_ || responder_gone_; });
    requester_gone_ = true;
    return answered_;
  }
  // Responder side: false when nobody waits any more.
  bool answer() {
    std::lock_guard guard(lock_);
    if (requester_gone_) {
      return false;
    }
    answered_ = true;
    changed_.notify_all();
    return true;
  }
  void abandon() {
    std::lock_guard guard(lock_);
    responder_gone_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool answered_ = false;
  bool requester_gone_ = false;
  bool responder_gone_ = false;
};

// Held by a queued flush or shutdown message; a message dropped unanswered releases the waiter.
struct ReplyHandle {
  std::shared_ptr<Rendezvous> rendezvous = std::make_shared<Rendezvous>();
  ReplyHandle() = default;
  ReplyHandle(ReplyHandle&&) = default;
  ReplyHandle& operator=(ReplyHandle&&) = default;
  ~ReplyHandle() {
    if (rendezvous) {
      rendezvous->abandon();
    }
  }
};

struct ExportSpan {
  FinishedSpan span;
};
struct Flush {
  ReplyHandle reply;
};
struct Shutdown {
  ReplyHandle reply;
};
using Message = std::variant<ExportSpan, Flush, Shutdown>;

}  // namespace

struct SimpleSpanProcessor::Queue {
  // How long the exporter thread keeps looking for the next message before it sleeps: spans
  // of a pass come a few microseconds apart, and waking a sleeping thread for each one would
  // cost the thread that ends them a system call every time.
  static constexpr auto LINGER = std::chrono::microseconds(100);

  std::mutex lock;
  std::condition_variable not_empty;
  std::deque<Message> messages;
  bool sender_closed = false;
  bool receiver_alive = true;
  bool receiver_sleeping = false;
  std::atomic<std::size_t> queued{0};  // messages.size(), watched without the lock

  // False when the exporter thread is not running.
  bool send(Message message) {
    std::lock_guard guard(lock);
    if (!receiver_alive) {
      return false;
    }
    messages.push_back(std::move(message));
    queued.store(messages.size(), std::memory_order_release);
    if (receiver_sleeping) {
      not_empty.notify_one();
    }
    return true;
  }

  // Empty when the senders are gone and nothing is left.
  std::optional<Message> receive() {
    const auto linger_until = std::chrono::steady_clock::now() + LINGER;
    while (queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < linger_until) {
    }
    std::unique_lock guard(lock);
    receiver_sleeping = true;
    not_empty.wait(guard, [&] { return !messages.empty() || sender_closed; });
    receiver_sleeping = false;
    if (messages.empty()) {
      return std::nullopt;
    }
    Message message = std::move(messages.front());
    messages.pop_front();
    queued.store(messages.size(), std::memory_order_release);
    return message;
  }

  void close_receiver() {
    std::deque<Message> dropped;  // destroyed outside the lock; releases waiting requesters
    std::lock_guard guard(lock);
    receiver_alive = false;
    dropped.swap(messages);
  }
};

namespace {

void export_one(SpanExporter& exporter, FinishedSpan span) {
  std::promise<TraceResult> done;
  std::future<TraceResult> result = done.get_future();
  std::vector<FinishedSpan> batch;
  batch.push_back(std::move(span));
  exporter.export_batch(std::move(batch), [&done](TraceResult r) { done.set_value(std::move(r)); });
  const TraceResult outcome = result.get();
  logging::log(logging::Level::Debug, LOG_TARGET, [&] {
    return logging::Message("exported span batch", {{"spans", std::uint64_t{1}}, {"ok", outcome.ok()}});
  });
  if (!outcome.ok()) {
    report_trace_error(outcome.error());
  }
}

void answer(ReplyHandle& reply, const char* what) {
  if (!reply.rendezvous->answer()) {
    report_trace_error(std::string("could not send ") + what + ": the requester has gone");
  }
}

// Returns when a shutdown was handled or the queue is closed.
void serve(SimpleSpanProcessor::Queue& queue, SpanExporter& exporter) {
  for (;;) {
    std::optional<Message> message = queue.receive();
    if (!message) {
      exporter.shutdown();
      return;
    }
    if (auto* span = std::get_if<ExportSpan>(&*message)) {
      export_one(exporter, std::move(span->span));
    } else if (auto* flush = std::get_if<Flush>(&*message)) {
      logging::log(logging::Level::Trace, LOG_TARGET, [] { return "flush requested"; });
      answer(flush->reply, "sync");
    } else {
      logging::log(logging::Level::Trace, LOG_TARGET, [] { return "shutdown requested"; });
      exporter.shutdown();
      // Closed before answering, so that nothing sent after the shutdown is silently lost.
      queue.close_receiver();
      answer(std::get<Shutdown>(*message).reply, "shutdown");
      return;
    }
  }
}

}  // namespace

SimpleSpanProcessor::SimpleSpanProcessor(std::unique_ptr<SpanExporter> exporter)
    : queue_(std::make_shared<Queue>()) {
  try {
    thread_ = std::thread([queue = queue_, exporter = std::shared_ptr<SpanExporter>(std::move(exporter))] {
      set_current_thread_name("opentelemetry-exporter");
      try {
        serve(*queue, *exporter);
      } catch (const FatalError&) {
        // Reported where raised; only this thread ends.
      }
      queue->close_receiver();
    });
  } catch (const std::system_error&) {
    // A thread that cannot start leaves the processor without exporter; each span then says so.
    queue_->close_receiver();
  }
}

SimpleSpanProcessor::~SimpleSpanProcessor() {
  {
    std::lock_guard guard(queue_->lock);
    queue_->sender_closed = true;
    queue_->not_empty.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void SimpleSpanProcessor::on_end(FinishedSpan span) noexcept {
  if (!span.context.is_sampled()) {
    return;
  }
  try {
    if (!queue_->send(ExportSpan{std::move(span)})) {
      report_trace_error("error processing span (the exporter thread is not running)");
    }
  } catch (...) {
    report_trace_error("error processing span (out of memory)");
  }
}

TraceResult SimpleSpanProcessor::request(bool shutdown, const char* what) {
  Message message = shutdown ? Message(Shutdown{}) : Message(Flush{});
  std::shared_ptr<Rendezvous> rendezvous =
      shutdown ? std::get<Shutdown>(message).reply.rendezvous : std::get<Flush>(message).reply.rendezvous;
  if (!queue_->send(std::move(message)) || !rendezvous->wait()) {
    report_trace_error(std::string("error ") + what + " span processor: the exporter thread is not running");
  }
  return TraceResult::success();
}

TraceResult SimpleSpanProcessor::force_flush() { return request(false, "flushing"); }
TraceResult SimpleSpanProcessor::shutdown() { return request(true, "shutting down"); }

}  // namespace wakemark::tracing
