/*
 * Passes span starts, span ends, flushes and the final shutdown on to the processors, one after
 * another in list order. Tracers made here refer back to the provider weakly, so its destructor,
 * and with it the shutdown, runs when the last owning handle goes.
 */
#include "tracing/tracer_provider.hpp"

#include "logging/log.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::tracing {

std::shared_ptr<TracerProvider> TracerProvider::create(
    TraceConfig config, std::vector<std::unique_ptr<SpanProcessor>> processors) {
  // The constructor is private, which rules out std::make_shared. The shared_ptr is needed for
  // weak_from_this() in tracer() to work.
  return std::shared_ptr<TracerProvider>(
      new TracerProvider(std::move(config), std::move(processors)));
}

TracerProvider::~TracerProvider() {
  logging::log(logging::Level::Debug, "opentelemetry_sdk::provider", [&] {
    return logging::Message("shutting down span processors",
                            {{"processors", static_cast<std::uint64_t>(processors_.size())}});
  });
  for (const auto& processor : processors_) {
    // A failure is reported and the loop goes on, so the later processors are still shut down. The
    // processors themselves are destroyed only after this body.
    const TraceResult result = processor->shutdown();
    if (!result.ok()) {
      report_trace_error(result.error());
    }
  }
}

Tracer TracerProvider::tracer(std::string name) const {
  auto scope = std::make_shared<InstrumentationScope>();
  scope->name = name.empty() ? DEFAULT_SCOPE_NAME : std::move(name);
  return Tracer(weak_from_this(), std::move(scope));
}

std::vector<TraceResult> TracerProvider::force_flush() const {
  std::vector<TraceResult> results;
  results.reserve(processors_.size());
  for (const auto& processor : processors_) {
    // Runs one at a time, so a slow processor delays the flush of those after it.
    results.push_back(processor->force_flush());
  }
  return results;
}

void TracerProvider::dispatch_start(const SpanContext& span) const noexcept {
  for (const auto& processor : processors_) {
    processor->on_start(span);
  }
}

void TracerProvider::dispatch_end(const SharedSpan& span) const noexcept {
  for (const auto& processor : processors_) {
    processor->on_end(span);
  }
}

}  // namespace wakemark::tracing
