#include "export/otlp/otlp_headers.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/ascii.hpp"

namespace wakemark::span_export {
namespace {

// RFC 9110 token characters.
bool is_header_name(std::string_view name) {
  static constexpr std::string_view SYMBOLS = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           SYMBOLS.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

// Headers that frame the request or the connection belong to the HTTP client alone: one from
// the environment could cut the body short, stretch it, or keep the connection in a state the
// client does not know. They are skipped like pieces with control characters.
bool is_restricted(std::string_view lower_name) {
  static constexpr std::string_view RESTRICTED[] = {
      "content-length", "transfer-encoding", "connection",      "expect", "upgrade", "te",
      "trailer",        "keep-alive",        "proxy-connection"};
  return std::find(std::begin(RESTRICTED), std::end(RESTRICTED), lower_name) !=
         std::end(RESTRICTED);
}

// Why a piece is not used, or nothing where it is. Says nothing of the piece's content.
const char* unused_because(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    return "it has no '='";
  }
  const std::string_view name = trim_blanks(piece.substr(0, equals));
  const std::string_view value = trim_blanks(piece.substr(equals + 1));
  if (!is_header_name(name)) {
    return "its name is no header name";
  }
  if (value.empty()) {
    return "its value is empty";
  }
  if (!is_header_value(value)) {
    return "its value holds a control character";
  }
  if (is_restricted(to_lower_ascii(name))) {
    return "that header belongs to the HTTP client";
  }
  return nullptr;
}

}  // namespace

std::string otlp_user_agent(std::string_view version) {
  return "wakemark-otlp-exporter/" + std::string(version);
}

std::vector<http::HttpHeader> otlp_headers_from_env(const EnvLookup& env, std::string_view version,
                                                    std::vector<std::string>* dropped) {
  std::vector<http::HttpHeader> headers = {{"user-agent", otlp_user_agent(version)}};
  const char* variable = "OTEL_EXPORTER_OTLP_TRACES_HEADERS";
  std::optional<std::string> list = env(variable);
  if (!list) {
    variable = "OTEL_EXPORTER_OTLP_HEADERS";
    list = env(variable);
  }
  if (!list) {
    return headers;
  }
  std::string_view rest = *list;
  for (std::size_t position = 1;; ++position) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_blanks(rest.substr(0, comma));
    if (const char* because = unused_because(piece)) {
      // An empty piece (as after a trailing comma) says nothing that could be lost.
      if (dropped != nullptr && !piece.empty()) {
        dropped->push_back(std::string(variable) + ": piece " + std::to_string(position) +
                           " is ignored, as " + because);
      }
    } else {
      const std::size_t equals = piece.find('=');
      http::set_header(headers, {to_lower_ascii(trim_blanks(piece.substr(0, equals))),
                                 std::string(trim_blanks(piece.substr(equals + 1)))});
    }
    if (comma == std::string_view::npos) {
      return headers;
    }
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace wakemark::span_export
