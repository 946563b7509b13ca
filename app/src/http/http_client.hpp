#pragma once

// A small asynchronous HTTP/1.1 POST client on Boost.Asio, run on the runtime: one strand runs
// every step of every request, and the runtime's reactor watches the sockets, so a request costs
// no thread of its own (a host name's lookup excepted, see name_lookup.hpp). Plain http only;
// proxies from ProxySettings; idle connections kept for reuse for 90 s; no time limits of its own
// (callers abandon requests they stop waiting for). A request is sent once more, on a fresh
// connection, only where a reused connection failed before one byte of its answer came (the peer
// had closed it while it lay idle); any other failure is final, as the collector may have it.
// Redirects (at most 10) repeat the POST with its body; one to another origin carries neither
// the origin's headers nor its user information.
//   HttpClient client(proxy_settings_from_env(process_environment()), runtime.context());
//   RequestId id = client.post({url, headers, body}, [](HttpOutcome outcome) { ... });
//   client.abandon(id);   // drops the request; the callback gets a failure if still pending

#include <memory>

#include "http/http_message.hpp"
#include "http/proxy_settings.hpp"

namespace boost::asio {
class io_context;
}

namespace wakemark::http {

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
