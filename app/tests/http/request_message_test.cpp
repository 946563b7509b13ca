#include "http/request_message.hpp"

#include <sstream>
#include <string>

#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

UriParts parts_of(const std::string& uri) {
  return std::get<UriParts>(parse_uri_reference(uri));
}

std::string written(const RequestMessage& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

TEST(RequestMessage, DirectAndThroughAProxy) {
  const UriParts target = parts_of("http://ops:s%3Acret@collector:4318/base/v1/traces?x=1#part");
  const std::string body = "twelve bytes";
  EXPECT_EQ(written(request_message(
                target, nullptr,
                {{"content-type", "application/x-protobuf"}, {"accept", "text/plain"}}, body)),
            "POST /base/v1/traces?x=1 HTTP/1.1\r\n"
            "Host: collector:4318\r\n"
            "Authorization: Basic b3BzOnM6Y3JldA==\r\n"  // ops:s:cret
            "content-type: application/x-protobuf\r\n"
            "accept: text/plain\r\n"
            "Content-Length: 12\r\n\r\n"
            "twelve bytes");
  const UriParts proxy = parts_of("http://me@proxy:3128");
  EXPECT_EQ(written(request_message(parts_of("http://[::1]:80"), &proxy, {}, "")),
            "POST http://[::1]/ HTTP/1.1\r\n"
            "Host: [::1]\r\n"
            "Proxy-Authorization: Basic bWU6\r\n"  // me:
            "Accept: */*\r\n"
            "Content-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace wakemark::http
