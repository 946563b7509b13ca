#pragma once

// One hop of a POST, as the Boost.Beast message that goes out: the request line (the target's
// path, or its whole URI through a proxy), Host, the credentials of the URIs' user information,
// Accept, the request's headers (each replacing one of these of the same name) and
// Content-Length. The body is not copied: the message shows the caller's, which must outlive it.
//   RequestMessage message = request_message(target, proxy, headers, body);
//   boost::beast::http::async_write(socket, message, done);

#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>

#include "http/http_message.hpp"
#include "http/uri.hpp"

namespace wakemark::http {

using RequestMessage = boost::beast::http::request<boost::beast::http::span_body<const char>>;

// `proxy` is null for a direct connection.
[[nodiscard]] RequestMessage request_message(const UriParts& target, const UriParts* proxy,
                                             const std::vector<HttpHeader>& headers,
                                             std::string_view body);

// "Basic " and the base64 of user and password, percent-decoded, as "user:password".
[[nodiscard]] std::string basic_credentials(std::string_view user_info);

// "host" or "host:port" ("[v6]:port"), the port only where it is written and not 80.
[[nodiscard]] std::string host_and_port(const UriParts& uri);

}  // namespace wakemark::http
