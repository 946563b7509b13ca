#include "http/request_head.hpp"

#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

UriParts parts_of(const std::string& uri) {
  return std::get<UriParts>(parse_uri_reference(uri));
}

TEST(RequestHead, DirectAndThroughAProxy) {
  const UriParts target = parts_of("http://ops:s%3Acret@collector:4318/base/v1/traces?x=1#part");
  EXPECT_EQ(
      request_head(target, nullptr,
                   {{"content-type", "application/x-protobuf"}, {"accept", "text/plain"}}, 12),
      "POST /base/v1/traces?x=1 HTTP/1.1\r\n"
      "Host: collector:4318\r\n"
      "Authorization: Basic b3BzOnM6Y3JldA==\r\n"  // ops:s:cret
      "accept: text/plain\r\n"
      "content-type: application/x-protobuf\r\n"
      "Content-Length: 12\r\n\r\n");
  const UriParts proxy = parts_of("http://me@proxy:3128");
  EXPECT_EQ(request_head(parts_of("http://[::1]:80"), &proxy, {}, 0),
            "POST http://[::1]/ HTTP/1.1\r\n"
            "Host: [::1]\r\n"
            "Proxy-Authorization: Basic bWU6\r\n"  // me:
            "Accept: */*\r\n"
            "Content-Length: 0\r\n\r\n");
}

TEST(RequestHead, RedirectTargetsResolveAgainstTheRequest) {
  struct Case {
    const char* base;
    const char* reference;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"http://c:4318/v1/traces", "/moved/v1/traces", "http://c:4318/moved/v1/traces"},
      {"http://c:4318/a/v1/traces", "other", "http://c:4318/a/v1/other"},
      {"http://c:4318/v1/traces", "http://d/x", "http://d/x"},
      {"http://u:p@c/v1/traces", "?q", "http://u:p@c/v1/traces?q"},
      {"http://c/v1/traces", "http://\xc3\xa4/x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolve_uri_reference(c.base, c.reference), c.resolved);
  }
}

}  // namespace
}  // namespace wakemark::http
