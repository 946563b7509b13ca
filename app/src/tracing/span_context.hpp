/*
 * Identifies a span and its trace, where a context is valid only if both ids differ from their
 * invalid values, whatever the flags hold.
 */
#pragma once

#include <cstdint>
#include <string>

#include "tracing/ids.hpp"

namespace wakemark::tracing {

inline constexpr std::uint8_t TRACE_FLAG_SAMPLED = 0x01;

struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  std::uint8_t trace_flags = 0;
  std::string trace_state;  // W3C header form; empty in this program
  bool remote = false;

  [[nodiscard]] bool is_valid() const noexcept {
    return trace_id != INVALID_TRACE_ID && span_id != INVALID_SPAN_ID;
  }
  // Tests one bit alone: flags 0x03 count as sampled, 0x02 do not.
  [[nodiscard]] bool is_sampled() const noexcept { return (trace_flags & TRACE_FLAG_SAMPLED) != 0; }

  friend bool operator==(const SpanContext&, const SpanContext&) = default;
};

}  // namespace wakemark::tracing
