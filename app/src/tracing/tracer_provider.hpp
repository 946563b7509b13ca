#pragma once

// Owns the trace configuration and the processors. Releasing the last handle shuts every
// processor down, in order.
//   auto provider = TracerProvider::create(config, std::move(processors));
//   Tracer tracer = provider->tracer("wakemark");

#include <memory>
#include <string>
#include <vector>

#include "tracing/span_processor.hpp"
#include "tracing/trace_config.hpp"
#include "tracing/tracer.hpp"

namespace wakemark::tracing {

// The scope name given to tracers asked for with an empty name.
inline constexpr const char* DEFAULT_SCOPE_NAME = "wakemark.tracing";

class TracerProvider : public std::enable_shared_from_this<TracerProvider> {
 public:
  [[nodiscard]] static std::shared_ptr<TracerProvider> create(
      TraceConfig config, std::vector<std::unique_ptr<SpanProcessor>> processors);
  ~TracerProvider();  // shuts the processors down in order; error results are reported

  TracerProvider(const TracerProvider&) = delete;
  TracerProvider& operator=(const TracerProvider&) = delete;

  [[nodiscard]] Tracer tracer(std::string name) const;
  // One result per processor, in processor order; blocks until all have answered.
  [[nodiscard]] std::vector<TraceResult> force_flush() const;

  [[nodiscard]] const TraceConfig& config() const noexcept { return config_; }
  // Hands the span to each processor, in list order.
  void dispatch_end(const SharedSpan& span) const noexcept;
  void dispatch_start(const SpanContext& span) const noexcept;

 private:
  TracerProvider(TraceConfig config, std::vector<std::unique_ptr<SpanProcessor>> processors)
      : config_(std::move(config)), processors_(std::move(processors)) {}

  TraceConfig config_;
  std::vector<std::unique_ptr<SpanProcessor>> processors_;
};

}  // namespace wakemark::tracing
