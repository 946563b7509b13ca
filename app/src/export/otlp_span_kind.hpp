#pragma once

// OTLP numbers span kinds from 1 (0 is "unspecified"); both exporters write these numbers.

#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

[[nodiscard]] constexpr int otlp_span_kind(tracing::SpanKind kind) noexcept {
  switch (kind) {
    case tracing::SpanKind::Internal:
      return 1;
    case tracing::SpanKind::Server:
      return 2;
    case tracing::SpanKind::Client:
      return 3;
    case tracing::SpanKind::Producer:
      return 4;
    case tracing::SpanKind::Consumer:
      return 5;
  }
  return 1;
}

}  // namespace wakemark::span_export
