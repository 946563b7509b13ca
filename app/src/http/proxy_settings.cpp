#include "http/proxy_settings.hpp"

#include <algorithm>
#include <cctype>

namespace wakemark::http {
namespace {

std::optional<std::string> either_case(const EnvLookup& env, const std::string& lower) {
  std::string upper = lower;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const std::string& name : {lower, upper}) {
    if (std::optional<std::string> value = env(name); value && !value->empty()) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

ProxySettings proxy_settings_from_env(const EnvLookup& env) {
  return ProxySettings{either_case(env, "http_proxy"), either_case(env, "https_proxy"),
                       either_case(env, "all_proxy"), either_case(env, "no_proxy")};
}

}  // namespace wakemark::http
