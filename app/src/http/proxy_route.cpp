/*
 * Decides whether a request goes straight to its target, through a proxy, or fails with a message.
 * proxy_route asks the no_proxy list first, so an excluded host goes direct even when the proxy
 * setting is unusable; only then is the setting parsed and its port filled in. The list is matched
 * entry by entry: a host that is an address is compared by network prefix, any other by domain
 * suffix.
 */
#include "http/proxy_route.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <optional>

#include "base/ascii.hpp"

namespace wakemark::http {
namespace {

constexpr std::string_view DEFAULT_PROXY_PORT = "1080";

struct Address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
  [[nodiscard]] unsigned bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<Address> parse_address(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string copy(text);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

bool same_prefix(const Address& a, const Address& b, unsigned bits) {
  for (unsigned bit = 0; bit < bits; ++bit) {
    const unsigned mask = 0x80u >> (bit % 8);
    if ((a.bytes[bit / 8] & mask) != (b.bytes[bit / 8] & mask)) {
      return false;
    }
  }
  return true;
}

bool entry_names(std::string_view entry, std::string_view host,
                 const std::optional<Address>& host_address) {
  std::string unbracketed;  // "[::1]" or "[fd00::]/8"
  if (entry.starts_with('[')) {
    unbracketed = entry.substr(1);
    if (const std::size_t close = unbracketed.find(']'); close != std::string::npos) {
      unbracketed.erase(close, 1);
    }
    // "[fd00::]/8" is now "fd00::/8"; the view points into `unbracketed`, which therefore lives to
    // the end of the function.
    entry = unbracketed;
  }
  const std::size_t slash = entry.find('/');
  if (host_address) {
    const std::optional<Address> network = parse_address(entry.substr(0, slash));
    if (!network || network->family != host_address->family) {
      return false;
    }
    unsigned bits = network->bits();
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      // The whole suffix must be a number in range: "/", "/8x" and an IPv4 "/33" match nothing.
      if (error != std::errc() || end != digits.data() + digits.size() || bits > network->bits()) {
        return false;
      }
    }
    return same_prefix(*network, *host_address, bits);
  }
  if (entry.starts_with('.')) {
    entry.remove_prefix(1);
  }
  if (entry.empty()) {
    return false;
  }
  // For "example.com", "a.example.com" matches with its dot at index 13 - 11 - 1 = 1, but
  // "badexample.com" has a 'd' at index 2.
  return equals_ignoring_case(host, entry) ||
         (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
          equals_ignoring_case(host.substr(host.size() - entry.size()), entry));
}

}  // namespace

bool no_proxy_names(std::string_view list, std::string_view host) {
  // The wildcard counts only as the whole list; among other entries "*" is compared as a plain
  // name.
  if (trim_blanks(list) == "*") {
    return true;
  }
  if (host.ends_with('.')) {
    host.remove_suffix(1);
  }
  const std::optional<Address> host_address = parse_address(host);
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(", \t");
    const std::string_view entry = list.substr(0, end);
    // Neighbouring separators, as in "a, b", leave empty entries, which are skipped.
    if (!entry.empty() && entry_names(entry, host, host_address)) {
      return true;
    }
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

ProxyRoute proxy_route(const ProxySettings& proxies, const UriParts& target) {
  const std::optional<std::string>& setting = proxies.for_http();
  if (!setting || (proxies.no_proxy && no_proxy_names(*proxies.no_proxy, target.host))) {
    return Direct{};
  }
  // A bare "proxy:3128" would otherwise read as a URI whose scheme is "proxy".
  const std::string written =
      setting->find("://") == std::string::npos ? "http://" + *setting : *setting;
  const auto parsed = parse_uri_reference(written);
  const auto* proxy = std::get_if<UriParts>(&parsed);
  if (proxy == nullptr || proxy->host.empty()) {
    return UnusableProxy{"error trying to connect: invalid proxy URL: " +
                         uri_for_display(*setting)};
  }
  if (proxy->scheme != "http") {
    return UnusableProxy{"error trying to connect: proxy scheme is not supported: " +
                         proxy->scheme};
  }
  UriParts route = *proxy;
  if (route.port.empty()) {
    route.port = DEFAULT_PROXY_PORT;
  }
  return route;
}

}  // namespace wakemark::http
