#pragma once

// The conventional proxy variables, read once. Each may be given in lower or upper case; the
// lower-case one wins when both are set, and an empty value counts as unset.
//   ProxySettings proxies = proxy_settings_from_env(process_environment());

#include <optional>
#include <string>

#include "base/environment.hpp"

namespace wakemark::http {

struct ProxySettings {
  std::optional<std::string> http_proxy;   // http_proxy / HTTP_PROXY
  std::optional<std::string> https_proxy;  // https_proxy / HTTPS_PROXY
  std::optional<std::string> all_proxy;    // all_proxy / ALL_PROXY
  std::optional<std::string> no_proxy;     // no_proxy / NO_PROXY

  // The proxy for a plain-http request: http_proxy, else all_proxy.
  [[nodiscard]] const std::optional<std::string>& for_http() const noexcept {
    return http_proxy ? http_proxy : all_proxy;
  }
};

[[nodiscard]] ProxySettings proxy_settings_from_env(const EnvLookup& env);

}  // namespace wakemark::http
