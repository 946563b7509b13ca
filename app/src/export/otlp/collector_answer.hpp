#pragma once

// What the collector's answer to an export means. A 2xx status is success (a partial success
// with rejected spans is still success, with a line for the error reporter); any other status
// is an error naming the status and the collector's own message, when it sent one.
//   CollectorVerdict verdict = judge_collector_answer(response, uri);

#include <optional>
#include <string>

#include "http/http_message.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::span_export {

// Longest collector message quoted in an error text.
inline constexpr std::size_t MAX_COLLECTOR_MESSAGE = 256;

struct CollectorVerdict {
  tracing::TraceResult result = tracing::TraceResult::success();
  std::optional<std::string> partial_success;  // for the telemetry error reporter
};

[[nodiscard]] CollectorVerdict judge_collector_answer(const http::HttpResponse& response,
                                                      const std::string& uri);

}  // namespace wakemark::span_export
