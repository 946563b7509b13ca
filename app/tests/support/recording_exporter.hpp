#pragma once

// An exporter that keeps what it receives, for tests; the store outlives the pipeline.
//   auto store = std::make_shared<SpanStore>();
//   processors.push_back(std::make_unique<SimpleSpanProcessor>(std::make_unique<RecordingExporter>(store)));

#include <memory>
#include <mutex>
#include <vector>

#include "tracing/span_exporter.hpp"
#include "tracing/tracer_provider.hpp"

namespace wakemark::testing {

struct SpanStore {
  std::vector<tracing::FinishedSpan> spans() const {
    std::lock_guard guard(lock);
    return spans_;
  }
  std::size_t batches() const {
    std::lock_guard guard(lock);
    return batches_;
  }
  bool shut_down() const {
    std::lock_guard guard(lock);
    return shut_down_;
  }

  mutable std::mutex lock;
  std::vector<tracing::FinishedSpan> spans_;
  std::size_t batches_ = 0;
  bool shut_down_ = false;
};

class RecordingExporter final : public tracing::SpanExporter {
 public:
  explicit RecordingExporter(std::shared_ptr<SpanStore> store) : store_(std::move(store)) {}

  tracing::ExportHandle export_batch(tracing::SpanBatch&& batch,
                                     tracing::ExportCallback done) override {
    {
      std::lock_guard guard(store_->lock);
      ++store_->batches_;
      for (auto& span : batch) {
        store_->spans_.push_back(*span);
      }
    }
    done(tracing::TraceResult::success());
    return {};
  }
  void shutdown() noexcept override {
    std::lock_guard guard(store_->lock);
    store_->shut_down_ = true;
  }

 private:
  std::shared_ptr<SpanStore> store_;
};

// A provider whose only processor is a simple processor around a RecordingExporter.
struct RecordingPipeline {
  explicit RecordingPipeline(tracing::TraceConfig config = {});

  std::shared_ptr<SpanStore> store = std::make_shared<SpanStore>();
  std::shared_ptr<tracing::TracerProvider> provider;
  tracing::Tracer tracer;

  // Flushes, then returns everything exported so far.
  std::vector<tracing::FinishedSpan> flushed_spans();
};

}  // namespace wakemark::testing
