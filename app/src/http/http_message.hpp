#pragma once

// The messages of the HTTP client: a request, its headers, and its outcome (an answer or a
// failure's text), with the limits the client keeps to.
//   HttpRequest request{url, {{"content-type", "application/x-protobuf"}}, {}, body};

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace wakemark::http {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Sets the header, replacing one with the same name compared case-insensitively.
void set_header(std::vector<HttpHeader>& headers, HttpHeader header);

struct HttpRequest {
  std::string url;
  // Sent on every hop, as given; they replace the client's own of the same name (Host, Accept,
  // Authorization).
  std::vector<HttpHeader> headers;
  // Sent only to the origin (scheme, host, port) of `url`, replacing `headers` of the same name:
  // configured headers may be credentials, and a redirect elsewhere must not carry them. The
  // user information of `url` is kept to that origin the same way.
  std::vector<HttpHeader> origin_headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string reason;        // the reason phrase of the final status line
  std::string content_type;  // empty when the answer has none
  std::string body;          // at most MAX_RESPONSE_BODY bytes; the rest is read and discarded
  bool body_cut = false;     // more than MAX_RESPONSE_BODY bytes came
};

// Why a request got no complete answer, as the text a user reads.
struct HttpFailure {
  std::string text;
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;
using HttpCallback = std::function<void(HttpOutcome)>;
using RequestId = std::uint64_t;

// Room for a collector's partial success or refusal message of any sane size.
inline constexpr std::size_t MAX_RESPONSE_BODY = 4 * 1024 * 1024;
inline constexpr long IDLE_CONNECTION_SECONDS = 90;
inline constexpr long MAX_REDIRECTS = 10;

}  // namespace wakemark::http
