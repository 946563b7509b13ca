#pragma once

// Pipeline errors that no caller receives: one whole line each on standard error.

#include <string>

#include "tracing/trace_result.hpp"

namespace wakemark::tracing {

// "OpenTelemetry trace error occurred. " + text
void report_trace_error(const std::string& text) noexcept;
void report_trace_error(const TraceError& error) noexcept;
// "OpenTelemetry error occurred. " + message (configuration messages)
void report_config_message(const std::string& message) noexcept;

}  // namespace wakemark::tracing
