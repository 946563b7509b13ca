#pragma once

// Sampler, id generator, span limits and resource of the pipeline, from defaults and the
// OTEL_ environment variables.
//   TraceConfig config = trace_config_from_env(process_environment(), report_config_message);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.hpp"
#include "tracing/finished_span.hpp"
#include "tracing/ids.hpp"
#include "tracing/sampler.hpp"

namespace wakemark::tracing {

inline constexpr std::uint32_t DEFAULT_SPAN_LIMIT = 128;

struct SpanLimits {
  std::uint32_t max_attributes_per_span = DEFAULT_SPAN_LIMIT;
  std::uint32_t max_events_per_span = DEFAULT_SPAN_LIMIT;
  std::uint32_t max_links_per_span = DEFAULT_SPAN_LIMIT;
  std::uint32_t max_attributes_per_event = DEFAULT_SPAN_LIMIT;
  std::uint32_t max_attributes_per_link = DEFAULT_SPAN_LIMIT;
};

struct TraceConfig {
  std::shared_ptr<const Sampler> sampler = parent_based_sampler(always_on_sampler());
  RandomIdGenerator id_generator;
  SpanLimits span_limits;
  std::shared_ptr<const Resource> resource = std::make_shared<Resource>();
};

// Configuration messages (unknown sampler, missing ratio) go to `report`, once each.
[[nodiscard]] TraceConfig trace_config_from_env(
    const EnvLookup& env, const std::function<void(const std::string&)>& report);

// The only two attributes the resource carries.
[[nodiscard]] std::shared_ptr<const Resource> make_resource(const std::string& service_name,
                                                            const std::string& host_name);

// An unsigned 32-bit decimal number, or nullopt.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace wakemark::tracing
