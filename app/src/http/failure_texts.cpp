/*
 * Builds failure texts and screens a request's URL: the checks run from syntax to scheme to host,
 * the first that fails gives the text, and an absolute http URL with a host passes.
 */
#include "http/failure_texts.hpp"

#include "http/uri.hpp"
#include "io/os_error.hpp"

namespace wakemark::http {

std::string sending_error(const std::string& url, const std::string& cause) {
  return "error sending request for url (" + uri_for_display(url) + "): " + cause;
}

// The client's start() parses the URL again and takes its UriParts without a check once this
// returns nullopt, so a syntax error must always yield a text.
std::optional<std::string> unsendable_url(const std::string& url) {
  const auto parsed = parse_uri_reference(url);
  if (const auto* error = std::get_if<UriSyntaxError>(&parsed)) {
    return "builder error for url (" + uri_for_display(url) + "): invalid URI at byte " +
           std::to_string(error->position);
  }
  const UriParts& parts = std::get<UriParts>(parsed);
  if (parts.scheme.empty()) {
    return std::string("builder error: relative URL without a base");
  }
  if (parts.scheme == "https") {
    // No TLS here, and a proxy would only tunnel to a TLS peer.
    return sending_error(url, "error trying to connect: invalid URL, scheme is not http");
  }
  if (parts.scheme != "http") {
    return "builder error for url (" + uri_for_display(url) + "): URL scheme is not allowed";
  }
  // Tested after the scheme, so mailto:a@b is refused for its scheme, not for a missing host.
  if (parts.host.empty()) {
    return "builder error for url (" + uri_for_display(url) + "): the URL names no host";
  }
  return std::nullopt;
}

std::string socket_error_text(const boost::system::error_code& error) {
  // Only the system category's values are errno numbers: Asio's eof has value 2 in its own
  // category, which would otherwise read as ENOENT.
  const bool from_the_system = error.category() == boost::system::system_category();
  return from_the_system ? io::os_error_text(error.value()) : error.message();
}

std::string socket_error_text(const std::error_code& error) {
  const bool from_the_system = error.category() == std::system_category();
  return from_the_system ? io::os_error_text(error.value()) : error.message();
}

}  // namespace wakemark::http
