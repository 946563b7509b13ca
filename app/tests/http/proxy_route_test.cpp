#include "http/proxy_route.hpp"

#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

TEST(NoProxy, NamesHostsDomainsAddressesAndBlocks) {
  struct Case {
    const char* list;
    const char* host;
    bool names;
  };
  const Case cases[] = {
      {"*", "collector", true},
      {"collector", "collector", true},
      {"example.com", "otel.example.com", true},
      {".example.com", "otel.example.com", true},
      {"example.com", "otel.example.com.", true},
      {"Example.COM", "example.com", true},
      {"example.com", "badexample.com", false},
      {"otel.example.com", "example.com", false},
      {"a, b ,collector", "collector", true},
      {"a b", "b", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.1.2.3", false},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "127.0.0.1", false},
      {"127.0.0.1/40", "127.0.0.1", false},
      {"", "collector", false},
      {",", "collector", false},
      {"*.example.com", "otel.example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(no_proxy_names(c.list, c.host), c.names);
  }
}

TEST(ProxyRoute, ProxiesAreHttpUrisWithTheirDefaultPort) {
  UriParts target;
  target.scheme = "http";
  target.host = "collector";
  const auto route = [&](ProxySettings proxies) { return proxy_route(proxies, target); };

  EXPECT_TRUE(std::holds_alternative<Direct>(route({})));
  EXPECT_TRUE(std::holds_alternative<Direct>(route({"http://proxy:3128", {}, {}, "collector"})));
  const ProxyRoute bare = route({"proxy", {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<UriParts>(bare));
  EXPECT_EQ(std::get<UriParts>(bare).host, "proxy");
  EXPECT_EQ(std::get<UriParts>(bare).port, "1080");
  const ProxyRoute all = route({{}, {}, "http://user:pw@proxy:3128", {}});
  ASSERT_TRUE(std::holds_alternative<UriParts>(all));
  EXPECT_EQ(std::get<UriParts>(all).port, "3128");
  EXPECT_EQ(std::get<UriParts>(all).user_info, "user:pw");

  const ProxyRoute socks = route({{}, {}, "socks5://proxy:1080", {}});
  ASSERT_TRUE(std::holds_alternative<UnusableProxy>(socks));
  EXPECT_EQ(std::get<UnusableProxy>(socks).text,
            "error trying to connect: proxy scheme is not supported: socks5");
  const ProxyRoute broken = route({"http://user:pw@pro xy", {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<UnusableProxy>(broken));
  EXPECT_EQ(std::get<UnusableProxy>(broken).text,
            "error trying to connect: invalid proxy URL: http://***@pro xy");
}

}  // namespace
}  // namespace wakemark::http
