#pragma once

// The headers every OTLP request carries: our User-Agent, then those of
// OTEL_EXPORTER_OTLP_TRACES_HEADERS (or, only when that is unset, OTEL_EXPORTER_OTLP_HEADERS),
// "name=value" pieces separated by ",". Names are lower-cased; a later header replaces an
// earlier one of the same name. Values may be credentials: they are never logged.
//   auto headers = otlp_headers_from_env(process_environment(), CrateInfo::get().version);

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "http/http_message.hpp"

namespace wakemark::span_export {

// "wakemark-otlp-exporter/VERSION", of the build's version.
[[nodiscard]] std::string otlp_user_agent(std::string_view version);

// `dropped`, when given, gets one warning per piece that is not used: the variable, the piece's
// position and why, never its content.
[[nodiscard]] std::vector<http::HttpHeader> otlp_headers_from_env(
    const EnvLookup& env, std::string_view version, std::vector<std::string>* dropped = nullptr);

}  // namespace wakemark::span_export
