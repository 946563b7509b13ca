// One file for one state machine: every step of a request, from the lookup to its last hop,
// works on the same exchange on the same strand, and reads best in the order it runs.

#include "http/http_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/write.hpp>

#include "base/ascii.hpp"
#include "http/connection_pool.hpp"
#include "http/failure_texts.hpp"
#include "http/name_lookup.hpp"
#include "http/proxy_route.hpp"
#include "http/request_message.hpp"
#include "http/response_reader.hpp"
#include "http/uri.hpp"
#include "runtime/strand.hpp"

namespace wakemark::http {
namespace {

using boost::asio::ip::tcp;

constexpr std::size_t READ_BUFFER_SIZE = 16 * 1024;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One request, through all its hops. Lives on the client's strand.
struct Exchange {
  RequestId id = 0;
  HttpRequest request;  // its url is the current hop's
  HttpCallback done;
  std::string first_url;  // what error texts name, whatever hop failed
  UriParts origin;        // of first_url
  bool on_origin = true;  // this hop goes to the first URL's origin
  long redirects = 0;
  bool finished = false;

  // The current hop.
  std::string authority;  // "host:port" connected to: the target's, or the proxy's
  std::string host;       // of `authority`, without brackets
  std::string port;
  bool through_proxy = false;
  std::optional<RequestMessage> message;  // shows request.body
  std::unique_ptr<NameLookup> lookup;
  std::optional<tcp::socket> socket;
  bool reused = false;       // the socket came from the pool
  bool sent_again = false;   // once, on a fresh connection, after a reused one failed
  std::size_t answered = 0;  // bytes of the answer read on this socket
  ResponseReader reader;
  std::vector<char> buffer;
};

struct HttpClient::State : std::enable_shared_from_this<State> {
  State(ProxySettings proxy_settings, boost::asio::io_context& context)
      : proxies(std::move(proxy_settings)), strand(boost::asio::make_strand(context)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { stop(); }

  void start(const std::shared_ptr<Exchange>& exchange);
  void open(const std::shared_ptr<Exchange>& exchange);
  void send_again(const std::shared_ptr<Exchange>& exchange);
  void connect(const std::shared_ptr<Exchange>& exchange,
               const std::vector<tcp::endpoint>& endpoints);
  void send(const std::shared_ptr<Exchange>& exchange);
  void receive(const std::shared_ptr<Exchange>& exchange);
  void on_answer(const std::shared_ptr<Exchange>& exchange);
  void follow(const std::shared_ptr<Exchange>& exchange);
  void fail(const std::shared_ptr<Exchange>& exchange, const std::string& cause);
  void finish(const std::shared_ptr<Exchange>& exchange, HttpOutcome outcome);
  void stop();

  const ProxySettings proxies;
  const Strand strand;
  std::atomic<RequestId> last_id{0};

  // The strand's own.
  bool stopped = false;
  ConnectionPool pool;
  std::unordered_map<RequestId, std::shared_ptr<Exchange>> active;
};

void HttpClient::State::start(const std::shared_ptr<Exchange>& exchange) {
  if (std::optional<std::string> text = unsendable_url(exchange->request.url)) {
    finish(exchange, HttpFailure{std::move(*text)});
    return;
  }
  const UriParts target = std::get<UriParts>(parse_uri_reference(exchange->request.url));
  const ProxyRoute route = proxy_route(proxies, target);
  if (const auto* unusable = std::get_if<UnusableProxy>(&route)) {
    fail(exchange, unusable->text);
    return;
  }
  const UriParts* proxy = std::get_if<UriParts>(&route);
  std::vector<HttpHeader> headers = exchange->request.headers;
  if (exchange->on_origin) {
    for (const HttpHeader& header : exchange->request.origin_headers) {
      set_header(headers, header);
    }
  }
  exchange->message.emplace(request_message(target, proxy, headers, exchange->request.body));
  const UriParts& peer = proxy != nullptr ? *proxy : target;
  exchange->host = peer.host;
  exchange->port = peer.port.empty() ? "80" : peer.port;
  exchange->through_proxy = proxy != nullptr;
  exchange->authority =
      (peer.host_is_ipv6 ? "[" + peer.host + "]" : peer.host) + ":" + exchange->port;
  exchange->sent_again = false;
  open(exchange);
}

// Sends the hop on an idle connection to its authority, or on a new one.
void HttpClient::State::open(const std::shared_ptr<Exchange>& exchange) {
  exchange->answered = 0;
  exchange->reused = false;
  if (!exchange->sent_again) {
    if (std::optional<tcp::socket> idle = pool.take(exchange->authority)) {
      exchange->socket.emplace(std::move(*idle));
      exchange->reused = true;
      send(exchange);
      return;
    }
  }
  const std::string& port = exchange->port;
  unsigned long port_number = 0;
  const auto [port_end, port_error] =
      std::from_chars(port.data(), port.data() + port.size(), port_number);
  if (port_error != std::errc() || port_end != port.data() + port.size() || port_number > 65535) {
    fail(exchange, "error trying to connect: invalid port: " + port);
    return;
  }
  const auto port_value = static_cast<unsigned short>(port_number);
  boost::system::error_code not_literal;
  const boost::asio::ip::address address =
      boost::asio::ip::make_address(exchange->host, not_literal);
  if (!not_literal) {
    connect(exchange, {tcp::endpoint(address, port_value)});
    return;
  }
  if (names_loopback(exchange->host)) {
    // Answered here, as resolvers ought to, where /etc/hosts may not name it (minimal roots
    // and images); a collector may listen on either family alone.
    connect(exchange, {tcp::endpoint(boost::asio::ip::address_v6::loopback(), port_value),
                       tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_value)});
    return;
  }
  const std::string dns_label = exchange->through_proxy
                                    ? "error trying to connect: proxy dns error: "
                                    : "error trying to connect: dns error: ";
  try {
    exchange->lookup = NameLookup::start(
        strand, exchange->host, port,
        [self = shared_from_this(), exchange, dns_label](NameLookup::Answer answer) {
          if (exchange->finished) {
            return;
          }
          exchange->lookup.reset();
          if (answer.endpoints.empty()) {
            self->fail(exchange,
                       dns_label + (answer.failure.empty() ? "no address found" : answer.failure));
          } else {
            self->connect(exchange, answer.endpoints);
          }
        });
  } catch (const std::system_error& error) {
    fail(exchange, dns_label + "could not start the lookup: " + socket_error_text(error.code()));
  }
}

void HttpClient::State::connect(const std::shared_ptr<Exchange>& exchange,
                                const std::vector<tcp::endpoint>& endpoints) {
  exchange->socket.emplace(strand);
  boost::asio::async_connect(
      *exchange->socket, endpoints,
      [self = shared_from_this(), exchange](const boost::system::error_code& error,
                                            const tcp::endpoint&) {
        if (exchange->finished) {
          return;
        }
        if (error) {
          self->fail(exchange,
                     "error trying to connect: tcp connect error: " + socket_error_text(error));
          return;
        }
        // The head and body go out at once; nothing waits to gather more.
        boost::system::error_code ignored;
        exchange->socket->set_option(tcp::no_delay(true), ignored);
        self->send(exchange);
      });
}

void HttpClient::State::send(const std::shared_ptr<Exchange>& exchange) {
  boost::beast::http::async_write(
      *exchange->socket, *exchange->message,
      [self = shared_from_this(), exchange](const boost::system::error_code& error, std::size_t) {
        if (exchange->finished) {
          return;
        }
        if (error) {
          if (exchange->reused && !exchange->sent_again) {
            self->send_again(exchange);
            return;
          }
          self->fail(exchange,
                     "connection error: failed to send the request: " + socket_error_text(error));
          return;
        }
        self->receive(exchange);
      });
}

void HttpClient::State::receive(const std::shared_ptr<Exchange>& exchange) {
  exchange->buffer.resize(READ_BUFFER_SIZE);
  exchange->socket->async_read_some(
      boost::asio::buffer(exchange->buffer),
      [self = shared_from_this(), exchange](const boost::system::error_code& error,
                                            std::size_t bytes) {
        if (exchange->finished) {
          return;
        }
        ResponseReader& reader = exchange->reader;
        exchange->answered += bytes;
        if (error && exchange->answered == 0 && exchange->reused && !exchange->sent_again) {
          self->send_again(exchange);
          return;
        }
        if (error == boost::asio::error::eof) {
          reader.take_peer_closed();
        } else if (error) {
          // What came before a reset (an answer cut short) is lost with the connection.
          self->fail(exchange,
                     "connection error: failed to read the response: " + socket_error_text(error));
          return;
        } else {
          reader.take(std::string_view(exchange->buffer.data(), bytes));
        }
        if (reader.wants_more()) {
          self->receive(exchange);
        } else if (reader.failure()) {
          self->fail(exchange, *reader.failure());
        } else {
          self->on_answer(exchange);
        }
      });
}

// A reused connection that failed before one byte of its answer came was, almost surely,
// closed by the peer while it lay idle, before the request reached it: the request goes once
// more, on a fresh connection. Any other failure is final, since the collector may have the
// spans.
void HttpClient::State::send_again(const std::shared_ptr<Exchange>& exchange) {
  exchange->socket.reset();
  exchange->reader = ResponseReader{};
  exchange->sent_again = true;
  open(exchange);
}

void HttpClient::State::on_answer(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->reader.reusable()) {
    pool.put(exchange->authority, std::move(*exchange->socket));
  }
  exchange->socket.reset();
  if (is_redirect(exchange->reader.response().status) && !exchange->reader.location().empty()) {
    follow(exchange);
  } else {
    finish(exchange, std::move(exchange->reader.response()));
  }
}

// Repeats the POST with its body at the new place, as a new hop of the same request. Only a hop
// to the first URL's origin carries the origin's headers and user information.
void HttpClient::State::follow(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->redirects >= MAX_REDIRECTS) {
    fail(exchange, "error following redirect: too many redirects (at most " +
                       std::to_string(MAX_REDIRECTS) + ")");
    return;
  }
  // Judged as it came, and as resolved against the hop's URL (where the POST goes); the text
  // shows it as it came, masked.
  const std::string location = exchange->reader.location();
  const std::optional<std::string> resolved =
      resolve_uri_reference(exchange->request.url, location);
  const auto written = parse_uri_reference(location);
  const auto as_resolved = resolved ? parse_uri_reference(*resolved)
                                    : std::variant<UriParts, UriSyntaxError>(UriSyntaxError{});
  const auto* as_written = std::get_if<UriParts>(&written);
  const auto* target = std::get_if<UriParts>(&as_resolved);
  const UriParts* judged =
      as_written != nullptr && !as_written->scheme.empty() ? as_written : target;
  const bool usable =
      as_written != nullptr && target != nullptr && judged != nullptr &&
      (judged->scheme != "http" || (!judged->host.empty() && !target->host.empty()));
  if (!usable) {
    fail(exchange, "error following redirect: invalid Location: " + uri_for_display(location));
    return;
  }
  if (judged->scheme != "http") {
    fail(exchange, "error following redirect: URL scheme is not allowed: " + judged->scheme);
    return;
  }
  exchange->redirects += 1;
  exchange->on_origin = exchange->origin.same_origin(*target);
  std::string url = *resolved;
  const std::size_t user_info_at = url.find("://") + 3;
  if (!target->user_info.empty()) {
    url.erase(user_info_at, target->user_info.size() + 1);  // only the first URL's counts
  }
  if (exchange->on_origin && !exchange->origin.user_info.empty()) {
    url.insert(user_info_at, exchange->origin.user_info + "@");
  }
  exchange->request.url = std::move(url);
  exchange->reader = ResponseReader{};
  start(exchange);
}

void HttpClient::State::fail(const std::shared_ptr<Exchange>& exchange, const std::string& cause) {
  finish(exchange, HttpFailure{sending_error(exchange->first_url, cause)});
}

void HttpClient::State::finish(const std::shared_ptr<Exchange>& exchange, HttpOutcome outcome) {
  if (exchange->finished) {
    return;
  }
  exchange->finished = true;
  active.erase(exchange->id);
  exchange->lookup.reset();
  exchange->socket.reset();  // closes it; what is still under way on it ends, and is ignored
  exchange->buffer = {};
  HttpCallback done = std::move(exchange->done);
  done(std::move(outcome));
}

// Fails what is pending and lets every connection go.
void HttpClient::State::stop() {
  if (stopped) {
    return;
  }
  stopped = true;
  while (!active.empty()) {
    const std::shared_ptr<Exchange> exchange = active.begin()->second;
    fail(exchange, "the HTTP client was shut down");
  }
  pool.clear();
}

HttpClient::HttpClient(ProxySettings proxies, boost::asio::io_context& context)
    : state_(std::make_shared<State>(std::move(proxies), context)) {}

// What is on the strand already runs first; the state then lives on in the handlers still
// queued, which find it stopped.
HttpClient::~HttpClient() {
  const Strand strand = state_->strand;
  boost::asio::post(strand, [state = std::move(state_)] { state->stop(); });
}

RequestId HttpClient::post(HttpRequest request, HttpCallback done) {
  auto exchange = std::make_shared<Exchange>();
  exchange->request = std::move(request);
  exchange->done = std::move(done);
  exchange->first_url = exchange->request.url;
  const auto parsed = parse_uri_reference(exchange->first_url);
  if (const auto* parts = std::get_if<UriParts>(&parsed)) {
    exchange->origin = *parts;
  }
  const RequestId id = ++state_->last_id;
  exchange->id = id;
  boost::asio::post(state_->strand, [state = state_, exchange = std::move(exchange)] {
    if (state->stopped) {
      state->fail(exchange, "the HTTP client was shut down");
      return;
    }
    state->active.emplace(exchange->id, exchange);
    state->start(exchange);
  });
  return id;
}

void HttpClient::abandon(RequestId id) {
  boost::asio::post(state_->strand, [state = state_, id] {
    const auto found = state->active.find(id);
    if (found != state->active.end()) {
      const std::shared_ptr<Exchange> exchange = found->second;
      state->fail(exchange, "request abandoned");
    }
  });
}

}  // namespace wakemark::http
