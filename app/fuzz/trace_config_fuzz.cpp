// Any values of the sampler and span-limit variables (cut at NUL bytes): building the
// configuration never throws, reports at most one message, takes a limit exactly when it is
// a decimal number of 32 bits, and the same values give the same sampling decisions.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "tracing/trace_config.hpp"

using namespace wakemark;
using namespace wakemark::tracing;
using wakemark::fuzz::property_violated;

namespace {

// Independent of the parser under test: ASCII digits only, without overflow.
std::optional<std::uint32_t> reference_u32(const std::string& text) {
  // An empty text is no number; without this test the loop would not run and the result would be
  // 0.
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // Before this step value is at most UINT32_MAX, so the result is at most 42949672959 and
    // cannot overflow 64 bits. "4294967296" is 429496729 after nine digits, and its last 6 takes
    // it one past the limit, so it yields nullopt. Leading zeros pass: "007" is 7.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

// Asks the sampler about 16 trace ids that differ only in their last eight bytes. One byte changes
// per round and the others stay, so round 0 sets byte 8 to 11, and round 8 sets it again, to 307
// cut to 51.
std::vector<SamplingDecision> decisions(const Sampler& sampler) {
  std::vector<SamplingDecision> out;
  TraceId id{};
  for (int i = 0; i < 16; ++i) {
    id[8 + static_cast<std::size_t>(i % 8)] = static_cast<std::uint8_t>(i * 37 + 11);
    out.push_back(sampler.should_sample(std::nullopt, id, "session", SpanKind::Internal));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> values = fuzz::split_at_nul(data, size);
  const char* const NAMES[] = {"OTEL_TRACES_SAMPLER", "OTEL_TRACES_SAMPLER_ARG",
                               "OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", "OTEL_SPAN_EVENT_COUNT_LIMIT",
                               "OTEL_SPAN_LINK_COUNT_LIMIT"};
  std::map<std::string, std::string, std::less<>> env;
  // Values go to variables by position: fewer than five leave the later variables unset, and
  // further ones are ignored.
  for (std::size_t i = 0; i < values.size() && i < std::size(NAMES); ++i) {
    env.emplace(NAMES[i], values[i]);
  }
  const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  try {
    std::vector<std::string> messages;
    const TraceConfig first =
        trace_config_from_env(lookup, [&](const std::string& m) { messages.push_back(m); });
    const TraceConfig second = trace_config_from_env(lookup, [](const std::string&) {});
    if (messages.size() > 1 || decisions(*first.sampler) != decisions(*second.sampler)) {
      property_violated();
    }
    // These must stand in the order of NAMES from index 2 on, because the loop pairs limits[i]
    // with NAMES[2 + i].
    const std::uint32_t* const limits[] = {&first.span_limits.max_attributes_per_span,
                                           &first.span_limits.max_events_per_span,
                                           &first.span_limits.max_links_per_span};
    for (std::size_t i = 0; i < std::size(limits); ++i) {
      const auto value = env.find(NAMES[2 + i]);
      // An unset variable and a malformed one both lead to DEFAULT_SPAN_LIMIT, while "0" is a
      // number and must be taken as 0.
      const std::optional<std::uint32_t> expected =
          value == env.end() ? std::nullopt : reference_u32(value->second);
      if (*limits[i] != expected.value_or(DEFAULT_SPAN_LIMIT)) {
        property_violated();
      }
    }
  } catch (...) {
    property_violated();
  }
  return 0;
}
