#pragma once

// Which proxy, if any, a plain-http request goes through: http_proxy, else all_proxy, unless
// no_proxy names the request's host ("*" for every host; a name for itself and the names under
// it, a leading "." allowed; an address, or a block of them as ADDRESS/BITS). A proxy is an http
// URI (the scheme may be left out; port 1080 where none is written), whose user information
// becomes Proxy-Authorization.
//   auto route = proxy_route(proxies, target);   // Direct, a proxy's UriParts, or a failure text

#include <string>
#include <string_view>
#include <variant>

#include "http/proxy_settings.hpp"
#include "http/uri.hpp"

namespace wakemark::http {

struct Direct {};
// The text of a proxy setting that cannot be used, as said after "error sending request for url
// (URL): ".
struct UnusableProxy {
  std::string text;
};

using ProxyRoute = std::variant<Direct, UriParts, UnusableProxy>;

[[nodiscard]] ProxyRoute proxy_route(const ProxySettings& proxies, const UriParts& target);

// Whether the no_proxy list names `host` (lower-case, an IPv6 literal without brackets).
[[nodiscard]] bool no_proxy_names(std::string_view list, std::string_view host);

}  // namespace wakemark::http
