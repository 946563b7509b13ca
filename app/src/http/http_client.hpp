#pragma once

// A small asynchronous HTTP/1.1 POST client on asio, run on the runtime: one strand runs every
// step of every request, and the runtime's reactor watches the sockets, so a request costs no
// thread of its own (a host name's lookup excepted, see name_lookup.hpp). Plain http only;
// proxies from ProxySettings; idle connections kept for reuse for 90 s; no time limits of its own
// (callers abandon requests they stop waiting for). A request is sent at most once: one that
// failed after it went out is never sent again, as the collector may have it.
// Redirects (at most 10) repeat the POST with its body; one to another origin carries neither
// the origin's headers nor its user information.
//   HttpClient client(proxy_settings_from_env(process_environment()), runtime.context());
//   RequestId id = client.post({url, headers, body}, [](HttpOutcome outcome) { ... });
//   client.abandon(id);   // drops the request; the callback gets a failure if still pending

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "http/proxy_settings.hpp"

namespace boost::asio {
class io_context;
}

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

class HttpClient {
 public:
  // REQUIRES: `context` outlives the client.
  HttpClient(ProxySettings proxies, boost::asio::io_context& context);
  // Requests still pending fail, on the client's strand, after what is queued there already.
  // Returns at once: it never waits for the runtime.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request in the background. `done` is called exactly once, on the client's strand,
  // when the complete answer (body included) or a failure is in. Any thread may call this.
  RequestId post(HttpRequest request, HttpCallback done);
  // Drops a request that is still pending; its callback is then called with a failure. A
  // request that has completed already is left alone.
  void abandon(RequestId id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace wakemark::http
