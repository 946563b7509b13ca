#pragma once

// URI-reference syntax (RFC 3986, relative references included), through liburiparser.
//   auto uri = parse_uri_reference("http://127.0.0.1:4318/v1/traces");
//   if (auto* parts = std::get_if<UriParts>(&uri)) parts->scheme;   // "http"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wakemark::http {

struct UriParts {
  std::string scheme;          // lower-cased; empty for a relative reference
  std::string user_info;       // as written, without the "@"
  std::string host;            // lower-cased
  std::string port;            // as written; empty when the scheme's default applies
  std::string path_and_query;  // as written, without the fragment; "/" where the path is empty
  bool host_is_ipv6 = false;   // `host` is an IPv6 literal, written in brackets in a URI

  // Scheme, host and port: what decides whether two URIs reach the same server.
  [[nodiscard]] bool same_origin(const UriParts& other) const;
};

struct UriSyntaxError {
  std::size_t position = 0;  // byte offset of the first character that does not fit
};

[[nodiscard]] std::variant<UriParts, UriSyntaxError> parse_uri_reference(std::string_view text);

// `reference` (a Location field, say) resolved against the absolute URI `base`, as RFC 3986
// section 5 resolves it; nothing where either does not parse or the result cannot be written.
[[nodiscard]] std::optional<std::string> resolve_uri_reference(std::string_view base,
                                                               std::string_view reference);

// The text for messages: the user information is shown as "***", so an endpoint with
// credentials never reaches a log or the terminal in the clear.
[[nodiscard]] std::string uri_for_display(std::string_view text);

}  // namespace wakemark::http
