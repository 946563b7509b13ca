#pragma once

// Spans in one form whatever carried them, so that what a collector received can be compared
// with the console's lines field by field: each span is {"resource", "scope", "span"} as the
// console writes them, without the readable "startTime" and "endTime".
//   EXPECT_EQ(sorted_by_span_id(comparable_otlp_spans(request)),
//             sorted_by_span_id(comparable_console_spans(out)));

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"

namespace wakemark::testing {

// Every span of a run's console documents, in order.
std::vector<nlohmann::json> comparable_console_spans(const std::string& standard_output);

std::vector<nlohmann::json> comparable_otlp_spans(
    const opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest& request);

// An OTLP/HTTP body in either encoding ("application/x-protobuf" or "application/json", whose ids
// are hex); false when it does not parse.
bool parse_otlp_body(
    const std::string& content_type, const std::string& body,
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest& request);

std::vector<nlohmann::json> sorted_by_span_id(std::vector<nlohmann::json> spans);

}  // namespace wakemark::testing
