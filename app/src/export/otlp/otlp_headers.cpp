#include "export/otlp/otlp_headers.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "ascii.hpp"
#include "crate_info.hpp"

namespace wakemark::span_export {
namespace {

// RFC 9110 token characters.
bool is_header_name(std::string_view name) {
  static constexpr std::string_view SYMBOLS = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || SYMBOLS.find(c) != std::string_view::npos;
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
  static constexpr std::string_view RESTRICTED[] = {"content-length", "transfer-encoding", "connection",
                                                    "expect",         "upgrade",           "te",
                                                    "trailer",        "keep-alive",        "proxy-connection"};
  return std::find(std::begin(RESTRICTED), std::end(RESTRICTED), lower_name) != std::end(RESTRICTED);
}

}  // namespace

std::string otlp_user_agent() { return "wakemark-otlp-exporter/" + std::string(CrateInfo::get().version); }

std::vector<http::HttpHeader> otlp_headers_from_env(const EnvLookup& env) {
  std::vector<http::HttpHeader> headers = {{"user-agent", otlp_user_agent()}};
  std::optional<std::string> list = env("OTEL_EXPORTER_OTLP_TRACES_HEADERS");
  if (!list) {
    list = env("OTEL_EXPORTER_OTLP_HEADERS");
  }
  if (!list) {
    return headers;
  }
  std::string_view rest = *list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_blanks(rest.substr(0, comma));
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      const std::string_view name = trim_blanks(piece.substr(0, equals));
      const std::string_view value = trim_blanks(piece.substr(equals + 1));
      if (!value.empty() && is_header_name(name) && is_header_value(value)) {
        std::string lower = to_lower_ascii(name);
        if (!is_restricted(lower)) {
          http::set_header(headers, {std::move(lower), std::string(value)});
        }
      }
    }
    if (comma == std::string_view::npos) {
      return headers;
    }
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace wakemark::span_export
