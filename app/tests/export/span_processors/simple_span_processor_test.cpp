/*
 * Checks that SimpleSpanProcessor hands each ended span to an exporter thread, and what its
 * callers see once that thread has stopped or died. Spans enter through on_end, directly or by way
 * of a tracer, and force_flush is the point at which the test can rely on earlier exports being
 * finished. After the thread is gone, failures show up on stderr while flush and shutdown still
 * return success, so the later tests read the captured text as well as the results.
 */
#include "export/span_processors/simple_span_processor.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "support/captured_stderr.hpp"
#include "support/recording_exporter.hpp"

namespace wakemark::span_export {
namespace {

using testing::CapturedStderr;
using ::testing::HasSubstr;
using tracing::ExportCallback;
using tracing::ExportHandle;
using tracing::FinishedSpan;
using tracing::SpanExporter;
using tracing::SpanProcessor;
using tracing::TRACE_FLAG_SAMPLED;
using tracing::Tracer;
using tracing::TraceResult;
using tracing::TracerProvider;

// An exporter that takes its time, so that a flush that did not wait would see spans missing.
class SlowExporter final : public SpanExporter {
 public:
  explicit SlowExporter(std::shared_ptr<testing::SpanStore> store) : inner_(std::move(store)) {}
  ExportHandle export_batch(tracing::SpanBatch&& batch, ExportCallback done) override {
    // Twenty exports at 2 ms each need at least 40 ms, far longer than the loop that ends the
    // spans, so work is still pending when the flush is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return inner_.export_batch(std::move(batch), std::move(done));
  }
  void shutdown() noexcept override { inner_.shutdown(); }

 private:
  testing::RecordingExporter inner_;
};

TEST(SimpleSpanProcessor, FlushReturnsAfterEverySpanEndedBeforeIsExported) {
  auto store = std::make_shared<testing::SpanStore>();
  std::vector<std::unique_ptr<SpanProcessor>> processors;
  processors.push_back(
      std::make_unique<SimpleSpanProcessor>(std::make_unique<SlowExporter>(store)));
  auto provider = TracerProvider::create({}, std::move(processors));
  const Tracer tracer = provider->tracer("t");
  for (int i = 0; i < 20; ++i) {
    tracer.start_span("s" + std::to_string(i)).end();
  }
  const std::vector<TraceResult> results = provider->force_flush();
  EXPECT_EQ(store->spans().size(), 20u);
  EXPECT_EQ(store->batches(), 20u);  // one span per export
  EXPECT_EQ(store->spans()[19].name, "s19");
  // The provider returns one result per processor, and there is one processor here.
  EXPECT_EQ(tracing::format_flush_results(results), "[Ok(())]");
}

TEST(SimpleSpanProcessor, AfterShutdownSpansAreReportedAndResultsStaySuccess) {
  auto store = std::make_shared<testing::SpanStore>();
  SimpleSpanProcessor processor(std::make_unique<testing::RecordingExporter>(store));
  EXPECT_TRUE(processor.shutdown().ok());
  EXPECT_TRUE(store->shut_down());
  CapturedStderr captured;
  FinishedSpan span;
  span.context.trace_flags = TRACE_FLAG_SAMPLED;
  processor.on_end(tracing::share(span));
  // The result alone would hide that nothing was flushed, so the messages on stderr are checked
  // too.
  EXPECT_TRUE(processor.force_flush().ok());
  EXPECT_THAT(captured.text(),
              HasSubstr("OpenTelemetry trace error occurred. error processing span "));
  EXPECT_THAT(captured.text(),
              HasSubstr("OpenTelemetry trace error occurred. error flushing span processor: "));
}

// An exporter whose export is a fatal failure: only the exporter thread ends.
class FailingExporter final : public SpanExporter {
 public:
  // The callback is never called, so no answer for this span comes from the exporter.
  ExportHandle export_batch(tracing::SpanBatch&&, ExportCallback) override {
    fatal("exporter broke");
  }
  void shutdown() noexcept override {}
};

TEST(SimpleSpanProcessor, FatalFailureOnTheExporterThreadEndsOnlyThatThread) {
  CapturedStderr captured;
  SimpleSpanProcessor processor(std::make_unique<FailingExporter>());
  FinishedSpan span;
  span.context.trace_flags = TRACE_FLAG_SAMPLED;
  processor.on_end(tracing::share(span));
  EXPECT_TRUE(processor.force_flush().ok());  // answered by "the thread is gone", not a hang
  // The flush above returned only once the thread was gone, so this second span finds no receiver.
  // That produces the "error processing span" text, while the first span causes the panic message.
  processor.on_end(tracing::share(span));
  EXPECT_TRUE(processor.shutdown().ok());
  const std::string text = captured.text();
  EXPECT_THAT(text, HasSubstr("thread 'opentelemetry-exporter' panicked at "));
  EXPECT_THAT(text, HasSubstr("exporter broke"));
  EXPECT_THAT(text, HasSubstr("error processing span "));
}

}  // namespace
}  // namespace wakemark::span_export
