#include "export/span_processors/simple_span_processor.hpp"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>

#include "base/thread_name.hpp"
#include "export/span_processors/processor_request.hpp"
#include "failure/fatal.hpp"
#include "logging/log.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {
namespace {

using tracing::report_trace_error;
using tracing::SpanExporter;
using tracing::TraceResult;

constexpr const char* LOG_TARGET = "opentelemetry_sdk::simple_processor";

// While lines flow, the exporter thread wakes by itself every LINE_DELAY: waking it costs a
// sender a system call (microseconds inside end()), so a sender does that only when this many
// spans wait, which a steady flow does not reach in LINE_DELAY...
constexpr std::size_t WAKE_AT_SPANS = 4096;
// ...or for the first span after it had nothing to do for longer.
constexpr auto LINE_DELAY = std::chrono::milliseconds(10);

// The exports this thread has started and not yet seen complete; an exporter may complete
// them later, on another thread.
class ExportsUnderWay {
 public:
  tracing::ExportCallback start() {
    std::lock_guard guard(lock_);
    ++count_;
    return [this](TraceResult result) { finished(std::move(result)); };
  }
  void wait_for_all() {
    std::unique_lock guard(lock_);
    none_left_.wait(guard, [&] { return count_ == 0; });
  }

 private:
  void finished(TraceResult result) {
    logging::log(logging::Level::Debug, LOG_TARGET, [&] {
      return logging::Message("exported span batch",
                              {{"spans", std::uint64_t{1}}, {"ok", result.ok()}});
    });
    if (!result.ok()) {
      report_trace_error(result.error());
    }
    std::lock_guard guard(lock_);
    if (--count_ == 0) {
      none_left_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable none_left_;
  std::size_t count_ = 0;
};

// The name of a request's kind, as its texts say it.
const char* request_name(ProcessorRequest::Kind kind) {
  return kind == ProcessorRequest::Kind::Flush ? "flush" : "shutdown";
}

void answer(ProcessorRequest& request) {
  if (!request.reply.send(TraceResult::success())) {
    report_trace_error(std::string("could not answer the ") + request_name(request.kind) +
                       " request: the requester has gone");
  }
}

}  // namespace

struct SimpleSpanProcessor::Queue {
  ProcessorQueue messages{std::numeric_limits<std::size_t>::max()};
};

namespace {

// The exporter thread's work; returns when a shutdown was handled or the queue is closed.
class ExporterThread {
 public:
  ExporterThread(SimpleSpanProcessor::Queue& queue, SpanExporter& exporter)
      : queue_(queue), exporter_(exporter), taken_(queue.messages.storage()) {}

  // Releases the requesters of messages taken and not handled: they learn that the thread
  // is gone. Called once the queue is closed.
  void drop_taken() {
    taken_.clear();
    requests_.clear();
  }

  void serve() {
    for (;;) {
      drop_taken();
      if (queue_.messages.take_all(taken_, requests_)) {
        if (!handle()) {
          return;
        }
        continue;
      }
      if (queue_.messages.is_closed()) {
        exporter_.shutdown();
        return;
      }
      sleep();
    }
  }

 private:
  // A few lines, or a short while; then, if nothing came, until the next message.
  void sleep() {
    if (queue_.messages.may_sleep_until_queued(WAKE_AT_SPANS) &&
        !queue_.messages.wait(LINE_DELAY) && queue_.messages.may_sleep_until_queued(1)) {
      queue_.messages.wait(std::nullopt);
    }
  }

  // The spans taken, then the requests. False once the shutdown is handled.
  bool handle() {
    const bool holding = exporter_.hold_output();
    for (const tracing::SharedSpan& span : taken_) {
      one_span_.push_back(span);  // a copy: the queue's storage is only read here
      (void)exporter_.export_batch(std::move(one_span_), under_way_.start());
      if (!holding) {
        under_way_.wait_for_all();  // one export at a time, in order
      }
      // What the exporter left is released here, on the consumer's thread.
      one_span_.clear();
    }
    finish_exports();
    queue_.messages.release(taken_.size());
    for (ProcessorRequest& request : requests_) {
      if (request.kind == ProcessorRequest::Kind::Flush) {
        logging::log(logging::Level::Trace, LOG_TARGET, [] { return "flush requested"; });
        answer(request);
        continue;
      }
      logging::log(logging::Level::Trace, LOG_TARGET, [] { return "shutdown requested"; });
      exporter_.shutdown();
      // Closed before answering, so that nothing sent after the shutdown is silently lost.
      queue_.messages.close();
      answer(request);
      return false;
    }
    return true;
  }

  void finish_exports() {
    exporter_.write_held_output();
    under_way_.wait_for_all();
  }

  SimpleSpanProcessor::Queue& queue_;
  SpanExporter& exporter_;
  ExportsUnderWay under_way_;
  // Messages taken and not handled stay here when serve() fails, so that the queue can be
  // closed before their requesters are released.
  tracing::SpanBatch taken_;
  std::vector<ProcessorRequest> requests_;
  tracing::SpanBatch one_span_;  // the batch of every export, reused
};

}  // namespace

SimpleSpanProcessor::SimpleSpanProcessor(std::unique_ptr<SpanExporter> exporter)
    : queue_(std::make_shared<Queue>()) {
  try {
    thread_ = std::thread(
        [queue = queue_, exporter = std::shared_ptr<SpanExporter>(std::move(exporter))] {
          set_current_thread_name("opentelemetry-exporter");
          ExporterThread work(*queue, *exporter);
          try {
            work.serve();
          } catch (const FatalError&) {
            // Reported where raised; only this thread ends.
          } catch (const std::exception& error) {
            report_trace_error(std::string("the console exporter thread failed: ") + error.what());
          }
          queue->messages.close();
          work.drop_taken();
          tracing::SpanBatch dropped_spans;  // likewise for what is still queued
          std::vector<ProcessorRequest> dropped_requests;
          queue->messages.take_all(dropped_spans, dropped_requests);
        });
  } catch (const std::system_error&) {
    // A thread that cannot start leaves the processor without exporter; each span then says so.
    queue_->messages.close();
  }
}

SimpleSpanProcessor::~SimpleSpanProcessor() {
  queue_->messages.close();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void SimpleSpanProcessor::on_end(tracing::SharedSpan span) noexcept {
  if (!span->context.is_sampled()) {
    return;
  }
  try {
    if (queue_->messages.send(std::move(span)) != Sent::Queued) {
      report_trace_error("error processing span (the exporter thread is not running)");
    }
  } catch (...) {
    report_trace_error("error processing span (out of memory)");
  }
}

TraceResult SimpleSpanProcessor::request(ProcessorRequest::Kind kind) {
  auto [reply, answered] = make_one_shot<TraceResult>();
  if (queue_->messages.send_urgent(ProcessorRequest{kind, std::move(reply)}) != Sent::Queued ||
      !answered.wait()) {
    report_trace_error(std::string("error ") +
                       (kind == ProcessorRequest::Kind::Flush ? "flushing" : "shutting down") +
                       " span processor: the exporter thread is not running");
  }
  return TraceResult::success();
}

TraceResult SimpleSpanProcessor::force_flush() {
  return request(ProcessorRequest::Kind::Flush);
}
TraceResult SimpleSpanProcessor::shutdown() {
  return request(ProcessorRequest::Kind::Shutdown);
}

}  // namespace wakemark::span_export
