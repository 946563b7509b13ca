#pragma once

// Samplers as the OpenTelemetry trace SDK defines them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tracing/finished_span.hpp"
#include "tracing/span_context.hpp"

namespace wakemark::tracing {

enum class SamplingDecision { Drop, RecordOnly, RecordAndSample };

class Sampler {
 public:
  Sampler() = default;
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  virtual ~Sampler() = default;

  // `parent` is the span context of the parent when there is a valid one.
  [[nodiscard]] virtual SamplingDecision should_sample(const std::optional<SpanContext>& parent,
                                                       const TraceId& trace_id,
                                                       std::string_view name,
                                                       SpanKind kind) const = 0;
};

[[nodiscard]] std::shared_ptr<const Sampler> always_on_sampler();
[[nodiscard]] std::shared_ptr<const Sampler> always_off_sampler();
// Samples when the trace id's lower 8 bytes (big-endian, shifted right by one) fall below
// ratio * 2^63; ratio >= 1 samples everything, ratio <= 0 nothing.
[[nodiscard]] std::shared_ptr<const Sampler> trace_id_ratio_sampler(double ratio);
// Follows a valid parent's sampled flag; asks `root` for spans without a parent.
[[nodiscard]] std::shared_ptr<const Sampler> parent_based_sampler(
    std::shared_ptr<const Sampler> root);

}  // namespace wakemark::tracing
