#include "http/proxy_settings.hpp"

namespace wakemark::http {
namespace {

// The lower-case name first: it wins when both are set.
std::optional<std::string> either_case(const EnvLookup& env, std::string_view lower,
                                       std::string_view upper) {
  for (const std::string_view name : {lower, upper}) {
    if (std::optional<std::string> value = env(name); value && !value->empty()) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

ProxySettings proxy_settings_from_env(const EnvLookup& env) {
  return ProxySettings{
      either_case(env, "http_proxy", "HTTP_PROXY"), either_case(env, "https_proxy", "HTTPS_PROXY"),
      either_case(env, "all_proxy", "ALL_PROXY"), either_case(env, "no_proxy", "NO_PROXY")};
}

}  // namespace wakemark::http
