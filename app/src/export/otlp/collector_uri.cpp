#include "export/otlp/collector_uri.hpp"

namespace wakemark::span_export {
namespace {

bool is_uri_reference(const std::string& text) {
  return std::holds_alternative<http::UriParts>(http::parse_uri_reference(text));
}

}  // namespace

std::string InvalidCollectorUri::rendering() const {
  return "ExportFailed(InvalidUri { uri: \"" + http::uri_for_display(uri) +
         "\", kind: SyntaxError, position: " + std::to_string(error.position) + " })";
}

std::variant<std::string, InvalidCollectorUri> resolve_collector_uri(const std::string& option,
                                                                     const EnvLookup& env) {
  if (std::optional<std::string> traces = env("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT");
      traces && is_uri_reference(*traces)) {
    return *traces;
  }
  if (std::optional<std::string> base = env("OTEL_EXPORTER_OTLP_ENDPOINT")) {
    if (std::string uri = *base + TRACES_PATH; is_uri_reference(uri)) {
      return uri;
    }
  }
  std::string uri = option + TRACES_PATH;
  const auto parsed = http::parse_uri_reference(uri);
  if (const auto* error = std::get_if<http::UriSyntaxError>(&parsed)) {
    return InvalidCollectorUri{std::move(uri), *error};
  }
  return uri;
}

}  // namespace wakemark::span_export
