/*
 * Wires a tracer provider to an in-memory store through one simple processor, so that a test can
 * flush and then read back its finished spans.
 */
#include "support/recording_exporter.hpp"

#include "export/span_processors/simple_span_processor.hpp"

namespace wakemark::testing {
namespace {

std::shared_ptr<tracing::TracerProvider> make_provider(tracing::TraceConfig config,
                                                       const std::shared_ptr<SpanStore>& store) {
  std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
  processors.push_back(std::make_unique<span_export::SimpleSpanProcessor>(
      std::make_unique<RecordingExporter>(store)));
  return tracing::TracerProvider::create(std::move(config), std::move(processors));
}

}  // namespace

// `store` is declared before `provider`, so it already exists when make_provider() hands it to the
// exporter; swapping the two members would break this.
RecordingPipeline::RecordingPipeline(tracing::TraceConfig config)
    : provider(make_provider(std::move(config), store)), tracer(provider->tracer("test")) {}

std::vector<tracing::FinishedSpan> RecordingPipeline::flushed_spans() {
  (void)provider->force_flush();
  return store->spans();
}

}  // namespace wakemark::testing
