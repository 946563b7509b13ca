#include "http/request_message.hpp"

namespace wakemark::http {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    return (c | 0x20) - 'a' + 10;
  }
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const auto byte = [&](std::size_t at) {
      return at < left ? static_cast<unsigned char>(bytes[i + at]) : 0u;
    };
    const unsigned group = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    encoded.push_back(DIGITS[(group >> 18) & 63]);
    encoded.push_back(DIGITS[(group >> 12) & 63]);
    encoded.push_back(left > 1 ? DIGITS[(group >> 6) & 63] : '=');
    encoded.push_back(left > 2 ? DIGITS[group & 63] : '=');
  }
  return encoded;
}

}  // namespace

std::string basic_credentials(std::string_view user_info) {
  const std::size_t colon = user_info.find(':');
  const std::string user = percent_decoded(user_info.substr(0, colon));
  const std::string password =
      colon == std::string_view::npos ? "" : percent_decoded(user_info.substr(colon + 1));
  return "Basic " + base64(user + ":" + password);
}

std::string host_and_port(const UriParts& uri) {
  std::string text = uri.host_is_ipv6 ? "[" + uri.host + "]" : uri.host;
  if (!uri.port.empty() && uri.port != "80") {
    text += ":" + uri.port;
  }
  return text;
}

RequestMessage request_message(const UriParts& target, const UriParts* proxy,
                               const std::vector<HttpHeader>& headers, std::string_view body) {
  namespace beast_http = boost::beast::http;
  RequestMessage message;
  message.method(beast_http::verb::post);
  message.version(11);
  message.target(proxy != nullptr ? "http://" + host_and_port(target) + target.path_and_query
                                  : target.path_and_query);
  message.set(beast_http::field::host, host_and_port(target));
  if (!target.user_info.empty()) {
    message.set(beast_http::field::authorization, basic_credentials(target.user_info));
  }
  if (proxy != nullptr && !proxy->user_info.empty()) {
    message.set(beast_http::field::proxy_authorization, basic_credentials(proxy->user_info));
  }
  message.set(beast_http::field::accept, "*/*");
  for (const HttpHeader& header : headers) {
    message.set(header.name, header.value);
  }
  message.body() = {body.data(), body.size()};
  message.prepare_payload();  // Content-Length, whatever the headers said
  return message;
}

}  // namespace wakemark::http
