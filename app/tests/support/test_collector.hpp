#pragma once

// An OTLP/HTTP collector for tests, on 127.0.0.1 at a free port, that records every request
// and answers as told. It listens once made, and stops when it goes out of scope.
//   TestCollector collector;
//   collector.answer_with([](const ReceivedRequest&) { return Answer{500, "", ""}; });
//   ... export to collector.base_url() ...
//   ReceivedRequest request = collector.wait_for_requests(1).at(0);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wakemark::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URI through a proxy
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  [[nodiscard]] std::string header(const std::string& name) const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type;
  std::map<std::string, std::string> headers;
};

class TestCollector {
 public:
  TestCollector();
  ~TestCollector();
  TestCollector(const TestCollector&) = delete;
  TestCollector& operator=(const TestCollector&) = delete;

  [[nodiscard]] int port() const noexcept { return port_; }
  // "http://127.0.0.1:PORT"
  [[nodiscard]] std::string base_url() const;

  // Replaces the default answer: 200 with an empty ExportTraceServiceResponse.
  void answer_with(std::function<Answer(const ReceivedRequest&)> answer);

  [[nodiscard]] std::vector<ReceivedRequest> requests() const;
  // Waits up to 10 s for at least `count` requests and returns all of them.
  [[nodiscard]] std::vector<ReceivedRequest> wait_for_requests(std::size_t count) const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::atomic<bool> listen_returned_ = false;
  std::thread thread_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::function<Answer(const ReceivedRequest&)> answer_;
};

// A collector that accepts one connection, reads what arrives and never answers. It notes
// when the client closes the connection.
class SilentCollector {
 public:
  SilentCollector();
  ~SilentCollector();
  SilentCollector(const SilentCollector&) = delete;
  SilentCollector& operator=(const SilentCollector&) = delete;

  [[nodiscard]] std::string base_url() const;
  // Waits up to `limit` for the client to have sent something, then to have closed.
  [[nodiscard]] bool wait_until_request_arrived(std::chrono::milliseconds limit) const;
  [[nodiscard]] bool wait_until_closed_by_client(std::chrono::milliseconds limit) const;

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::size_t received_ = 0;
  bool closed_by_client_ = false;
};

// A port on 127.0.0.1 that is bound but not listening, so connections to it are refused, and
// no other test can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  [[nodiscard]] std::string base_url() const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace wakemark::testing
