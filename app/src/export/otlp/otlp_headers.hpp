#pragma once

// The headers every OTLP request carries: our User-Agent, then those of
// OTEL_EXPORTER_OTLP_TRACES_HEADERS (or, only when that is unset, OTEL_EXPORTER_OTLP_HEADERS),
// "name=value" pieces separated by ",". Names are lower-cased; a later header replaces an
// earlier one of the same name. Values may be credentials: they are never logged.
//   std::vector<http::HttpHeader> headers = otlp_headers_from_env(process_environment());

#include <string>
#include <string_view>
#include <vector>

#include "environment.hpp"
#include "http/http_client.hpp"

namespace wakemark::span_export {

[[nodiscard]] std::string otlp_user_agent();

[[nodiscard]] std::vector<http::HttpHeader> otlp_headers_from_env(const EnvLookup& env);

}  // namespace wakemark::span_export
