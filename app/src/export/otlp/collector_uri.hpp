#pragma once

// Where the OTLP exporter sends its requests, resolved once when it is built:
// OTEL_EXPORTER_OTLP_TRACES_ENDPOINT verbatim, else OTEL_EXPORTER_OTLP_ENDPOINT + "/v1/traces",
// else the option + "/v1/traces"; a variable whose text is no URI reference is passed over.
//   auto uri = resolve_collector_uri("http://127.0.0.1:4318", process_environment());

#include <string>
#include <variant>
#include <vector>

#include "base/environment.hpp"
#include "http/uri.hpp"

namespace wakemark::span_export {

inline constexpr const char* TRACES_PATH = "/v1/traces";

// What an operator is told to do about a collector URI that cannot be used.
inline constexpr const char* COLLECTOR_URI_ADVICE =
    "the endpoint needs http://, for example http://127.0.0.1:4318";

// The option's text (with the path) is no URI reference: the exporter cannot be built.
struct InvalidCollectorUri {
  std::string uri;
  http::UriSyntaxError error;

  // Names the export failure and the kind of URI error.
  [[nodiscard]] std::string rendering() const;
};

// `passed_over`, when given, gets one warning per variable that was set and passed over: it
// names the variable, why, and the URI that is used instead.
[[nodiscard]] std::variant<std::string, InvalidCollectorUri> resolve_collector_uri(
    const std::string& option, const EnvLookup& env,
    std::vector<std::string>* passed_over = nullptr);

}  // namespace wakemark::span_export
