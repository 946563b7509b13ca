#include "http/http_client.hpp"

#include <curl/curl.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>
#include <utility>

#include "ascii.hpp"
#include "fatal.hpp"
#include "http/multi_driver.hpp"
#include "http/transfer.hpp"
#include "http/uri.hpp"

namespace wakemark::http {
namespace {

constexpr long UPLOAD_BUFFER_SIZE = 1024L * 1024;

void global_init_once() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    fatal(std::string("could not initialise libcurl: ") + curl_easy_strerror(code));
  }
}

}  // namespace

struct HttpClient::State {
  State(ProxySettings proxy_settings, asio::io_context& context)
      : proxies(std::move(proxy_settings)), strand(asio::make_strand(context)), multi(curl_multi_init()) {
    if (multi == nullptr) {
      fatal("could not create the libcurl multi handle");
    }
    driver = MultiDriver::attach(multi, strand, [this] { finish_completed(); });
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { stop(); }

  std::unique_ptr<Transfer> take_active(RequestId id);
  void start(std::unique_ptr<Transfer> transfer);
  void follow(std::unique_ptr<Transfer> transfer, std::string_view location);
  void finish_completed();
  void configure(Transfer& transfer) const;
  void stop();

  const ProxySettings proxies;
  const Strand strand;
  std::atomic<RequestId> last_id{0};

  // The strand's own.
  CURLM* multi;  // null once stopped
  std::shared_ptr<MultiDriver> driver;
  std::unordered_map<RequestId, std::unique_ptr<Transfer>> active;
};

void HttpClient::State::configure(Transfer& transfer) const {
  CURL* easy = transfer.easy;
  const HttpRequest& request = transfer.request;
  std::vector<HttpHeader> headers = request.headers;
  if (transfer.on_origin) {
    for (const HttpHeader& header : request.origin_headers) {
      set_header(headers, header);
    }
  }
  for (const HttpHeader& header : headers) {
    transfer.headers = curl_slist_append(transfer.headers, (header.name + ": " + header.value).c_str());
  }
  // libcurl would announce bodies over 1 MiB and then wait a second for "100 Continue".
  transfer.headers = curl_slist_append(transfer.headers, "Expect:");

  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A transfer abandoned while its name lookup runs lets the lookup's thread go, rather than
  // wait for a resolver that may take a minute to give up: the run then ends within its export
  // timeout. The thread frees what it holds when the lookup ends, or the process exits first.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &read_body);
  curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &seek_body);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // A batch's body (some 80 KB for 512 spans) then goes out in one write, not 64 KiB at a time.
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_SIZE);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
  // Redirects are followed in follow(), never by libcurl.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, IDLE_CONNECTION_SECONDS);
  // libcurl's default connect limit is 300 s; the caller decides how long to wait.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  // Set explicitly, so libcurl does not read (only some of) the variables by itself.
  const std::optional<std::string>& proxy = proxies.for_http();
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.no_proxy ? proxies.no_proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
}

void HttpClient::State::start(std::unique_ptr<Transfer> transfer) {
  if (std::optional<std::string> text = refusal(transfer->request.url)) {
    transfer->done(HttpFailure{std::move(*text)});
    return;
  }
  transfer->easy = curl_easy_init();
  if (transfer->easy == nullptr) {
    transfer->done(HttpFailure{sending_error(transfer->first_url, "could not create a libcurl handle")});
    return;
  }
  configure(*transfer);
  if (const CURLMcode code = curl_multi_add_handle(multi, transfer->easy); code != CURLM_OK) {
    transfer->done(HttpFailure{sending_error(transfer->first_url, curl_multi_strerror(code))});
    return;
  }
  const RequestId id = transfer->id;
  active.emplace(id, std::move(transfer));
}

// Repeats the POST with its body at the new place, as a new hop of the same request. Only a hop
// to the first URL's origin carries the origin's headers and user information.
void HttpClient::State::follow(std::unique_ptr<Transfer> transfer, std::string_view location) {
  if (transfer->redirects >= MAX_REDIRECTS) {
    transfer->done(HttpFailure{sending_error(transfer->first_url, "error following redirect: too many redirects (at most " +
                                                                     std::to_string(MAX_REDIRECTS) + ")")});
    return;
  }
  // Judged as it came, and as libcurl resolved it against the request's URL (where the POST
  // goes); the text shows it as it came, masked.
  const auto written = parse_uri_reference(transfer->location);
  const auto resolved = parse_uri_reference(location);
  const auto* as_written = std::get_if<UriParts>(&written);
  const auto* target = std::get_if<UriParts>(&resolved);
  const UriParts* judged = as_written != nullptr && !as_written->scheme.empty() ? as_written : target;
  const bool usable = as_written != nullptr && target != nullptr && judged != nullptr &&
                      (judged->scheme != "http" || (!judged->host.empty() && !target->host.empty()));
  if (!usable) {
    transfer->done(HttpFailure{sending_error(
        transfer->first_url, "error following redirect: invalid Location: " + uri_for_display(transfer->location))});
    return;
  }
  if (judged->scheme != "http") {
    transfer->done(HttpFailure{
        sending_error(transfer->first_url, "error following redirect: URL scheme is not allowed: " + judged->scheme)});
    return;
  }
  auto next = std::make_unique<Transfer>();
  next->id = transfer->id;
  next->request = std::move(transfer->request);
  next->done = std::move(transfer->done);
  next->first_url = std::move(transfer->first_url);
  next->origin = std::move(transfer->origin);
  next->redirects = transfer->redirects + 1;
  next->on_origin = next->origin.same_origin(*target);
  std::string url(location);
  const std::size_t user_info_at = url.find("://") + 3;
  if (!target->user_info.empty()) {
    url.erase(user_info_at, target->user_info.size() + 1);  // only the first URL's counts
  }
  if (next->on_origin && !next->origin.user_info.empty()) {
    url.insert(user_info_at, next->origin.user_info + "@");
  }
  next->request.url = std::move(url);
  transfer.reset();  // its libcurl handle goes before the next one is made
  start(std::move(next));
}

std::unique_ptr<Transfer> HttpClient::State::take_active(RequestId id) {
  const auto found = active.find(id);
  if (found == active.end()) {
    return nullptr;
  }
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  active.erase(found);
  curl_multi_remove_handle(multi, transfer->easy);
  return transfer;
}

void HttpClient::State::finish_completed() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) {
      continue;
    }
    Transfer* raw = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
    const CURLcode code = message->data.result;  // read before the message is invalidated
    std::unique_ptr<Transfer> transfer = take_active(raw->id);
    if (code == CURLE_OK && !transfer->header_block_ended) {
      // The connection ended inside the answer's headers: nothing says the spans arrived.
      transfer->done(HttpFailure{sending_error(transfer->first_url, "connection closed before message completed")});
    } else if (code == CURLE_OK) {
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
      const long status = transfer->response.status;
      char* location = nullptr;
      if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &location);
      }
      if (location != nullptr && *location != '\0') {
        follow(std::move(transfer), location);
      } else {
        transfer->done(std::move(transfer->response));
      }
    } else {
      transfer->done(HttpFailure{failure_text(*transfer, code)});
    }
  }
}

// Fails what is pending and lets every connection go. The driver lets go of the sockets first,
// so that libcurl's cleanup calls nothing back.
void HttpClient::State::stop() {
  if (multi == nullptr) {
    return;
  }
  driver->detach();
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
  while (!active.empty()) {
    std::unique_ptr<Transfer> transfer = take_active(active.begin()->first);
    transfer->done(HttpFailure{sending_error(transfer->first_url, "the HTTP client was shut down")});
  }
  curl_multi_cleanup(std::exchange(multi, nullptr));
}

void set_header(std::vector<HttpHeader>& headers, HttpHeader header) {
  const auto same = std::find_if(headers.begin(), headers.end(),
                                 [&](const HttpHeader& h) { return equals_ignoring_case(h.name, header.name); });
  if (same != headers.end()) {
    *same = std::move(header);
  } else {
    headers.push_back(std::move(header));
  }
}

HttpClient::HttpClient(ProxySettings proxies, asio::io_context& context) {
  global_init_once();
  state_ = std::make_shared<State>(std::move(proxies), context);
}

// What is on the strand already runs first; the state then lives on in the handlers still
// queued, which find it stopped.
HttpClient::~HttpClient() {
  const Strand strand = state_->strand;
  asio::post(strand, [state = std::move(state_)] { state->stop(); });
}

RequestId HttpClient::post(HttpRequest request, HttpCallback done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  transfer->first_url = transfer->request.url;
  const auto parsed = parse_uri_reference(transfer->first_url);
  if (const auto* parts = std::get_if<UriParts>(&parsed)) {
    transfer->origin = *parts;
  }
  const RequestId id = ++state_->last_id;
  transfer->id = id;
  asio::post(state_->strand, [state = state_, transfer = std::move(transfer)]() mutable {
    if (state->multi == nullptr) {
      transfer->done(HttpFailure{sending_error(transfer->first_url, "the HTTP client was shut down")});
    } else {
      state->start(std::move(transfer));
    }
  });
  return id;
}

void HttpClient::abandon(RequestId id) {
  asio::post(state_->strand, [state = state_, id] {
    if (std::unique_ptr<Transfer> transfer = state->take_active(id)) {
      transfer->done(HttpFailure{sending_error(transfer->first_url, "request abandoned")});
    }
  });
}

}  // namespace wakemark::http
