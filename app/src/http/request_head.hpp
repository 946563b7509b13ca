#pragma once

// The head of one hop of a POST: the request line (the target's path, or its whole URI through
// a proxy), Host, the credentials of the URIs' user information, Accept, the request's headers
// (each replacing one of these of the same name) and Content-Length.
//   std::string head = request_head(target, proxy, headers, body.size());

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_message.hpp"
#include "http/uri.hpp"

namespace wakemark::http {

// `proxy` is null for a direct connection.
[[nodiscard]] std::string request_head(const UriParts& target, const UriParts* proxy,
                                       const std::vector<HttpHeader>& headers,
                                       std::size_t body_size);

// "Basic " and the base64 of user and password, percent-decoded, as "user:password".
[[nodiscard]] std::string basic_credentials(std::string_view user_info);

// "host" or "host:port" ("[v6]:port"), the port only where it is written and not 80.
[[nodiscard]] std::string host_and_port(const UriParts& uri);

}  // namespace wakemark::http
