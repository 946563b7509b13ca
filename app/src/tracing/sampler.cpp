/*
 * Decides when a span starts whether it is kept. The samplers change nothing after construction,
 * so one instance can serve several threads at once. The ratio sampler looks at the trace id alone
 * and so gives the same answer for every span of a trace, while the parent-based one wraps another
 * sampler and consults it only for roots.
 */
#include "tracing/sampler.hpp"

namespace wakemark::tracing {
namespace {

class AlwaysOn final : public Sampler {
 public:
  SamplingDecision should_sample(const std::optional<SpanContext>&, const TraceId&,
                                 std::string_view, SpanKind) const override {
    return SamplingDecision::RecordAndSample;
  }
};

class AlwaysOff final : public Sampler {
 public:
  SamplingDecision should_sample(const std::optional<SpanContext>&, const TraceId&,
                                 std::string_view, SpanKind) const override {
    return SamplingDecision::Drop;
  }
};

class TraceIdRatio final : public Sampler {
 public:
  // A ratio that is zero, negative or NaN passes neither test and leaves the bound at 0, which no
  // id falls below.
  explicit TraceIdRatio(double ratio) {
    if (ratio >= 1.0) {
      // Above any 63-bit value, so the test in should_sample holds for every id.
      bound_ = UINT64_MAX;
    } else if (ratio > 0.0) {
      // The ratio is below 1 here, so the product stays under 2^63 and fits: 0.25 gives 2^61.
      bound_ = static_cast<std::uint64_t>(ratio * 9223372036854775808.0);  // 2^63
    }
  }
  SamplingDecision should_sample(const std::optional<SpanContext>&, const TraceId& trace_id,
                                 std::string_view, SpanKind) const override {
    std::uint64_t low = 0;
    for (std::size_t i = 8; i < 16; ++i) {
      low = low << 8 | trace_id[i];
    }
    // With a bound of 2^61, a low half of 2^61 shifts to 2^60 and is sampled; 2^62 shifts to 2^61
    // and is dropped.
    return (low >> 1) < bound_ ? SamplingDecision::RecordAndSample : SamplingDecision::Drop;
  }

 private:
  std::uint64_t bound_ = 0;
};

class ParentBased final : public Sampler {
 public:
  explicit ParentBased(std::shared_ptr<const Sampler> root) : root_(std::move(root)) {}
  SamplingDecision should_sample(const std::optional<SpanContext>& parent, const TraceId& trace_id,
                                 std::string_view name, SpanKind kind) const override {
    if (!parent) {
      return root_->should_sample(parent, trace_id, name, kind);
    }
    return parent->is_sampled() ? SamplingDecision::RecordAndSample : SamplingDecision::Drop;
  }

 private:
  std::shared_ptr<const Sampler> root_;
};

}  // namespace

std::shared_ptr<const Sampler> always_on_sampler() {
  return std::make_shared<AlwaysOn>();
}
std::shared_ptr<const Sampler> always_off_sampler() {
  return std::make_shared<AlwaysOff>();
}
std::shared_ptr<const Sampler> trace_id_ratio_sampler(double ratio) {
  return std::make_shared<TraceIdRatio>(ratio);
}
std::shared_ptr<const Sampler> parent_based_sampler(std::shared_ptr<const Sampler> root) {
  return std::make_shared<ParentBased>(std::move(root));
}

}  // namespace wakemark::tracing
