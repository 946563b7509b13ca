// Encodes batches of 512 realistic session spans as OTLP request bodies, then encodes and
// POSTs them one after the other over one reused connection to a loopback sink in this
// process that reads and discards each request and answers 200.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.hpp"
#include "export/otlp/otlp_body.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "support/fake_environment.hpp"
#include "support/span_fixtures.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BATCH = 512;
constexpr std::size_t BATCHES = 400;
constexpr int ROUNDS = 5;

std::vector<tracing::FinishedSpan> make_batch(std::size_t seed) {
  const char* statuses[] = {"", "No shutdown time recorded", "No boot time recorded", "Ongoing session"};
  std::vector<tracing::FinishedSpan> batch;
  for (std::size_t i = 0; i < BATCH; ++i) {
    const std::size_t n = seed * BATCH + i;
    const std::int64_t start = 1'600'000'000'000'000'000 + static_cast<std::int64_t>(n) * 7'200'000'000'123;
    const std::size_t kind = n % 7 < 4 ? 0 : n % 4;
    auto span = testing::session_span_fixture(start, start + 3'000'000'000'000,
                                              kind == 0 ? tracing::Status::ok() : tracing::Status::error(statuses[kind]));
    span.context.span_id[3] = static_cast<std::uint8_t>(n);
    batch.push_back(std::move(span));
  }
  return batch;
}

// Reads HTTP/1.1 requests with a content-length, throws their bodies away, answers 200.
class DiscardingSink {
 public:
  DiscardingSink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("sink");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DiscardingSink() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::size_t connections() const { return connections_.load(); }

 private:
  void serve() {
    std::vector<std::thread> connections;
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        break;
      }
      ++connections_;
      connections.emplace_back([connection] { answer_all(connection); });
    }
    for (std::thread& t : connections) {
      t.join();
    }
  }
  static void answer_all(int connection) {
    static constexpr std::string_view OK = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    std::vector<char> buffer(1 << 20);
    std::string head;   // header bytes of the request being read
    std::string carry;  // bytes after a request's headers, read with them
    std::size_t body_left = 0;
    bool in_body = false;
    for (;;) {
      const ssize_t n = ::read(connection, buffer.data(), buffer.size());
      if (n <= 0) {
        break;
      }
      std::string_view data(buffer.data(), static_cast<std::size_t>(n));
      while (!data.empty() || in_body) {
        if (in_body) {
          const std::size_t take = std::min(body_left, data.size());
          body_left -= take;
          data.remove_prefix(take);
          if (body_left > 0) {
            break;
          }
          in_body = false;
          if (::write(connection, OK.data(), OK.size()) < 0) {
            return;
          }
          continue;
        }
        head.append(data);
        data = {};
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          break;
        }
        const std::size_t at = head.find("ontent-Length: ");  // libcurl writes "Content-Length"
        body_left = at < end ? std::stoul(head.substr(at + 15)) : 0;
        in_body = true;
        carry = head.substr(end + 4);
        head.clear();
        data = carry;
      }
    }
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  std::vector<std::vector<tracing::FinishedSpan>> batches;
  for (std::size_t b = 0; b < 8; ++b) {
    batches.push_back(make_batch(b));
  }
  const double spans = static_cast<double>(BATCH * BATCHES);

  // Encoding alone.
  double best_encode = 1e9;
  std::size_t body_bytes = 0;
  std::size_t encode_allocations = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    body_bytes = 0;
    const std::size_t before = bench::allocation_count();
    const auto start = Clock::now();
    for (std::size_t b = 0; b < BATCHES; ++b) {
      body_bytes += span_export::encode_export_request(batches[b % batches.size()]).size();
    }
    best_encode = std::min(best_encode, seconds_since(start));
    encode_allocations = bench::allocation_count() - before;
  }

  // Encoding and POST, one request at a time.
  DiscardingSink sink;
  auto built = span_export::OtlpSpanExporter::build(sink.url(), testing::environment_of({}));
  auto& exporter = *std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(built);
  double best_post = 1e9;
  std::size_t post_allocations = 0;
  std::size_t failures = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // The batches are copied outside the timed part, as the processor hands over its own.
    std::vector<std::vector<tracing::FinishedSpan>> copies;
    for (std::size_t b = 0; b < BATCHES; ++b) {
      copies.push_back(batches[b % batches.size()]);
    }
    std::mutex lock;
    std::condition_variable finished;
    const std::size_t before = bench::allocation_count();
    const auto start = Clock::now();
    for (auto& batch : copies) {
      bool done = false;
      (void)exporter.export_batch(std::move(batch), [&](tracing::TraceResult result) {
        std::lock_guard guard(lock);
        failures += result.ok() ? 0u : 1u;
        done = true;
        finished.notify_one();
      });
      std::unique_lock guard(lock);
      finished.wait(guard, [&] { return done; });
    }
    best_post = std::min(best_post, seconds_since(start));
    post_allocations = bench::allocation_count() - before;
  }
  exporter.shutdown();

  std::printf("batches of %zu spans, %zu batches per round, %.0f bytes per span encoded\n", BATCH, BATCHES,
              static_cast<double>(body_bytes) / spans);
  std::printf("encode:         %7.1f ms  %9.0f spans/s  %7.1f MB/s  %6.1f ns/span\n", best_encode * 1e3,
              spans / best_encode, static_cast<double>(body_bytes) / best_encode / 1e6, best_encode / spans * 1e9);
  std::printf("encode + POST:  %7.1f ms  %9.0f spans/s  %7.1f MB/s  (goal >= 1,000,000 spans/s)\n", best_post * 1e3,
              spans / best_post, static_cast<double>(body_bytes) / best_post / 1e6);
  std::printf("heap allocations per span: encode %.4f, encode + POST %.4f\n",
              static_cast<double>(encode_allocations) / spans, static_cast<double>(post_allocations) / spans);
  std::printf("connections opened: %zu, failed exports: %zu\n", sink.connections(), failures);
  return failures == 0 ? 0 : 1;
}
