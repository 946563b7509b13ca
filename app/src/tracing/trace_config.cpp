/*
 * Builds the tracing configuration from environment lookups. trace_config_from_env starts from the
 * defaults of TraceConfig, takes its sampler from sampler_from_env and overwrites three span
 * limits where their variables parse. A sampler setting that cannot be used goes to the report
 * callback and is replaced by a default, while an unusable limit keeps its default silently. The
 * resource does not come from the environment: make_resource builds it separately.
 */
#include "tracing/trace_config.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/decimal.hpp"
#include "base/escape.hpp"

namespace wakemark::tracing {
namespace {

// Starts with a full stop because it is appended to both sampler messages. A string_view has no
// operator+ with std::string here, hence the conversions where it is used.
constexpr std::string_view FALLBACK = ". Falling back to default: parentbased_always_on";

// A 64-bit float as the usual text form writes it, sign "+" allowed. NaN is no usable ratio
// (it would sample nothing without a word), so it counts as unparsable.
std::optional<double> parse_ratio(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  std::string_view digits = *text;
  // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand. Without the
  // second check "+-1" would then parse as -1.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) {
      return std::nullopt;  // one sign at most
    }
  }
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // The whole text must be used up: "0.5x" stops before the end, an empty text is an invalid
  // argument and "1e999" is out of range, so all three give nullopt.
  if (ec != std::errc() || ptr != end || std::isnan(value)) {
    return std::nullopt;
  }
  return value;
}

std::shared_ptr<const Sampler> sampler_from_env(
    const EnvLookup& env, const std::function<void(const std::string&)>& report) {
  const std::optional<std::string> name = env("OTEL_TRACES_SAMPLER");
  // A lambda, so that the argument variable is read, and its absence reported, only for the two
  // ratio samplers.
  const auto ratio = [&] {
    const std::optional<double> value = parse_ratio(env("OTEL_TRACES_SAMPLER_ARG"));
    if (!value) {
      report("Missing or invalid OTEL_TRACES_SAMPLER_ARG value. Falling back to default: 1.0");
      return 1.0;
    }
    return *value;
  };
  // An unset variable is the silent default. Names are compared exactly, so an empty or
  // differently cased value ends in the "Unrecognised" report below.
  if (!name || *name == "parentbased_always_on") {
    return parent_based_sampler(always_on_sampler());
  }
  if (*name == "always_on") {
    return always_on_sampler();
  }
  if (*name == "always_off") {
    return always_off_sampler();
  }
  if (*name == "traceidratio") {
    return trace_id_ratio_sampler(ratio());
  }
  if (*name == "parentbased_always_off") {
    return parent_based_sampler(always_off_sampler());
  }
  if (*name == "parentbased_traceidratio") {
    return parent_based_sampler(trace_id_ratio_sampler(ratio()));
  }
  if (*name == "jaeger_remote" || *name == "parentbased_jaeger_remote" || *name == "xray") {
    report("Unimplemented " + escape_text(*name) + " sampler" + std::string(FALLBACK));
  } else {
    report("Unrecognised OTEL_TRACES_SAMPLER value: " + escape_text(*name) + std::string(FALLBACK));
  }
  return parent_based_sampler(always_on_sampler());
}

// Leaves the limit as it was when the variable is unset or does not parse.
void read_limit(const EnvLookup& env, std::string_view name, std::uint32_t& into) {
  if (const std::optional<std::string> text = env(name)) {
    if (const std::optional<std::uint32_t> value = parse_u32(*text)) {
      into = *value;
    }
  }
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_decimal<std::uint32_t>(text);
}

TraceConfig trace_config_from_env(const EnvLookup& env,
                                  const std::function<void(const std::string&)>& report) {
  TraceConfig config;
  config.sampler = sampler_from_env(env, report);
  read_limit(env, "OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", config.span_limits.max_attributes_per_span);
  read_limit(env, "OTEL_SPAN_EVENT_COUNT_LIMIT", config.span_limits.max_events_per_span);
  read_limit(env, "OTEL_SPAN_LINK_COUNT_LIMIT", config.span_limits.max_links_per_span);
  return config;
}

std::shared_ptr<const Resource> make_resource(const std::string& service_name,
                                              const std::string& host_name) {
  // Filled through a non-const pointer first; callers get it as const, since it is shared.
  auto resource = std::make_shared<Resource>();
  resource->attributes = {{"service.name", service_name}, {"host.name", host_name}};
  return resource;
}

}  // namespace wakemark::tracing
