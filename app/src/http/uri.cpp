#include "http/uri.hpp"

#include <uriparser/Uri.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/escape.hpp"

namespace wakemark::http {
namespace {

// Owns liburiparser's parse result.
class ParsedUri {
 public:
  explicit ParsedUri(std::string_view text) {
    const char* error_position = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error_position) ==
          URI_SUCCESS;
    error_offset_ =
        error_position == nullptr ? 0 : static_cast<std::size_t>(error_position - text.data());
  }
  ~ParsedUri() { uriFreeUriMembersA(&uri_); }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] std::size_t error_offset() const noexcept { return error_offset_; }
  [[nodiscard]] const UriUriA& uri() const noexcept { return uri_; }

 private:
  UriUriA uri_{};
  bool ok_ = false;
  std::size_t error_offset_ = 0;
};

std::string_view range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) {
    return {};
  }
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

}  // namespace

std::variant<UriParts, UriSyntaxError> parse_uri_reference(std::string_view text) {
  // liburiparser reads an empty range as "no text"; an empty reference is still valid.
  if (text.empty()) {
    return UriParts{};
  }
  const ParsedUri parsed(text);
  if (!parsed.ok()) {
    return UriSyntaxError{parsed.error_offset()};
  }
  UriParts parts;
  parts.scheme = to_lower_ascii(range_text(parsed.uri().scheme));
  parts.user_info = std::string(range_text(parsed.uri().userInfo));
  parts.host = to_lower_ascii(range_text(parsed.uri().hostText));
  parts.port = std::string(range_text(parsed.uri().portText));
  parts.host_is_ipv6 =
      parsed.uri().hostData.ip6 != nullptr || parsed.uri().hostData.ipFuture.first != nullptr;
  // The path starts where the authority ends (no "/" can stand in a valid authority); the
  // fragment is never sent.
  const std::size_t authority = parts.scheme.size() + 1;
  if (parts.scheme.empty() || text.substr(authority, 2) != "//") {
    parts.path_and_query = "/";
    return parts;
  }
  std::string_view rest = text.substr(authority + 2);
  const std::size_t path_start = rest.find_first_of("/?#");
  rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  rest = rest.substr(0, rest.find('#'));
  parts.path_and_query =
      rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  return parts;
}

std::optional<std::string> resolve_uri_reference(std::string_view base,
                                                 std::string_view reference) {
  if (base.empty() || reference.empty()) {
    return std::nullopt;
  }
  const ParsedUri parsed_base(base);
  const ParsedUri parsed_reference(reference);
  if (!parsed_base.ok() || !parsed_reference.ok()) {
    return std::nullopt;
  }
  UriUriA resolved{};
  std::optional<std::string> text;
  int required = 0;
  if (uriAddBaseUriA(&resolved, &parsed_reference.uri(), &parsed_base.uri()) == URI_SUCCESS &&
      uriToStringCharsRequiredA(&resolved, &required) == URI_SUCCESS) {
    std::string written(static_cast<std::size_t>(required) + 1, '\0');
    if (uriToStringA(written.data(), &resolved, required + 1, nullptr) == URI_SUCCESS) {
      written.resize(static_cast<std::size_t>(required));
      text = std::move(written);
    }
  }
  uriFreeUriMembersA(&resolved);
  return text;
}

bool UriParts::same_origin(const UriParts& other) const {
  const auto effective_port = [](const UriParts& uri) {
    return uri.port.empty() && uri.scheme == "http" ? std::string("80") : uri.port;
  };
  return scheme == other.scheme && host == other.host &&
         effective_port(*this) == effective_port(other);
}

std::string uri_for_display(std::string_view text) {
  // Found by hand rather than by the parser, so that text that is no URI (which error
  // messages show too) is masked as well. The whole user information goes, a user name too
  // (tokens are passed that way), up to the last "@": a password may hold an unencoded "/",
  // "?" or "#", so the authority's end cannot be trusted. An "@" further on in a path is
  // masked with it, which shows less, never more.
  const std::size_t authority_start = text.find("://");
  if (authority_start == std::string_view::npos) {
    return escape_text(text);
  }
  const std::size_t start = authority_start + 3;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) {
    return escape_text(text);
  }
  std::string shown(text);
  shown.replace(start, at - start, "***");
  return escape_text(shown);
}

}  // namespace wakemark::http
