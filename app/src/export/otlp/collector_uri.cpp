/*
 * Picks one collector URI from two environment variables and an option, trying them in that order
 * and stopping at the first whose text parses as a URI reference. Variables that fail to parse are
 * set aside until the choice is final, then turned into warnings that can name the URI really
 * used. An error is returned only when the option is needed and fails too.
 */
#include "export/otlp/collector_uri.hpp"

#include <optional>

namespace wakemark::span_export {
namespace {

std::optional<http::UriSyntaxError> syntax_error(const std::string& text) {
  const auto parsed = http::parse_uri_reference(text);
  if (const auto* error = std::get_if<http::UriSyntaxError>(&parsed)) {
    return *error;
  }
  return std::nullopt;
}

struct PassedOver {
  const char* variable;
  std::string uri;
  http::UriSyntaxError error;
};

}  // namespace

std::string InvalidCollectorUri::rendering() const {
  return "ExportFailed(InvalidUri { uri: \"" + http::uri_for_display(uri) +
         "\", kind: SyntaxError, position: " + std::to_string(error.position) + " })";
}

std::variant<std::string, InvalidCollectorUri> resolve_collector_uri(
    const std::string& option, const EnvLookup& env, std::vector<std::string>* passed_over) {
  std::vector<PassedOver> ignored;
  std::optional<std::string> chosen;
  if (std::optional<std::string> traces = env("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
    if (const auto error = syntax_error(*traces)) {
      ignored.push_back({"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", *traces, *error});
    } else {
      chosen = *traces;
    }
  }
  // Once the traces variable is chosen, this one is neither parsed nor warned about, even if
  // malformed.
  if (std::optional<std::string> base = env("OTEL_EXPORTER_OTLP_ENDPOINT"); base && !chosen) {
    std::string uri = *base + TRACES_PATH;
    if (const auto error = syntax_error(uri)) {
      ignored.push_back({"OTEL_EXPORTER_OTLP_ENDPOINT", std::move(uri), *error});
    } else {
      chosen = std::move(uri);
    }
  }
  std::variant<std::string, InvalidCollectorUri> result;
  // The option is parsed only when no variable gave a URI, so a bad option goes unreported
  // otherwise.
  if (chosen) {
    result = std::move(*chosen);
  } else if (std::string uri = option + TRACES_PATH; const auto error = syntax_error(uri)) {
    result = InvalidCollectorUri{std::move(uri), *error};
  } else {
    result = std::move(uri);
  }
  // The result may be an error here; the pointer is then null and the warnings say "no collector".
  if (passed_over != nullptr) {
    const std::string* used = std::get_if<std::string>(&result);
    for (const PassedOver& variable : ignored) {
      passed_over->push_back(
          std::string(variable.variable) + " is ignored: \"" + http::uri_for_display(variable.uri) +
          "\" is no URI (invalid at byte " + std::to_string(variable.error.position) + "; " +
          COLLECTOR_URI_ADVICE + "), so the spans go to " +
          (used != nullptr ? http::uri_for_display(*used) : std::string("no collector")));
    }
  }
  return result;
}

}  // namespace wakemark::span_export
