#pragma once

// The body of one OTLP/HTTP request: an ExportTraceServiceRequest in the protobuf binary
// encoding, one ResourceSpans per span in batch order (resource and scope repeated for each).
//   std::string body = encode_export_request(batch);

#include <string>
#include <vector>

#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

[[nodiscard]] std::string encode_export_request(const tracing::SpanBatch& batch);

}  // namespace wakemark::span_export
