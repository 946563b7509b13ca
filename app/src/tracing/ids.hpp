#pragma once

// Trace and span ids, their hex form, and the per-thread random generator that makes them.

#include <array>
#include <cstdint>
#include <string>

namespace wakemark::tracing {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

inline constexpr SpanId INVALID_SPAN_ID{};
inline constexpr TraceId INVALID_TRACE_ID{};

// Lowercase hex with leading zeros: 32 or 16 digits.
[[nodiscard]] std::string to_hex(const TraceId& id);
[[nodiscard]] std::string to_hex(const SpanId& id);

// Random ids from a generator private to the calling thread; never the all-zero id.
class RandomIdGenerator {
 public:
  [[nodiscard]] TraceId new_trace_id() const;
  [[nodiscard]] SpanId new_span_id() const;
};

}  // namespace wakemark::tracing
