/*
 * Provides three loopback endpoints: one that records HTTP requests and answers them through a
 * replaceable function, one whose port is bound without listening, and one that reads what it is
 * sent and never replies. The first and last each run a background thread that shares its findings
 * with the test under a lock and signals changes, so a test can wait for them with a time limit.
 * Their destructors stop that thread and join it before the shared state goes away.
 */
#include "support/test_collector.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <httplib.h>

#include "base/ascii.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "support/loopback_socket.hpp"

namespace wakemark::testing {
namespace {

// A response message with no fields set serialises to zero bytes, so this is a 200 with an empty
// protobuf body.
Answer default_answer(const ReceivedRequest&) {
  opentelemetry::proto::collector::trace::v1::ExportTraceServiceResponse response;
  return Answer{200, response.SerializeAsString(), "application/x-protobuf", {}};
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  // Names are lowered both here and when stored, which makes the lookup ignore case.
  const auto found = headers.find(to_lower_ascii(name));
  return found == headers.end() ? std::string() : found->second;
}

struct TestCollector::Server {
  httplib::Server http;
};

TestCollector::TestCollector() : server_(std::make_unique<Server>()), answer_(&default_answer) {
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      // A header sent more than once keeps only the last value.
      received.headers[to_lower_ascii(name)] = value;
    }
    // Copied under the lock but called outside it, so an answer that blocks holds up neither
    // requests() nor answer_with(). A replacement applies to requests that arrive after it.
    std::function<Answer(const ReceivedRequest&)> answer;
    {
      std::lock_guard guard(lock_);
      answer = answer_;
      requests_.push_back(received);
      arrived_.notify_all();
    }
    const Answer reply = answer(received);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
      response.set_header(name, value);
    }
    // The default answer has a content type but no body, and its type must still be sent.
    if (!reply.body.empty() || !reply.content_type.empty()) {
      response.set_content(reply.body, reply.content_type.c_str());
    }
  };
  server_->http.Post(".*", handle);
  server_->http.Get(".*", handle);
  // Binding apart from listening makes the port known, and lets a failure throw, before the thread
  // exists.
  port_ = server_->http.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("test collector: cannot listen on 127.0.0.1");
  }
  thread_ = std::thread([this] {
    server_->http.listen_after_bind();
    // Ends the constructor's wait even if listening fails at once and is_running() never turns
    // true.
    listen_returned_ = true;
  });
  // stop() does nothing until the loop runs, so a collector stopped before its thread got a CPU
  // would listen for ever: it is made only once it listens.
  while (!server_->http.is_running() && !listen_returned_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestCollector::~TestCollector() {
  server_->http.stop();
  thread_.join();
}

std::string TestCollector::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void TestCollector::answer_with(std::function<Answer(const ReceivedRequest&)> answer) {
  std::lock_guard guard(lock_);
  answer_ = std::move(answer);
}

std::vector<ReceivedRequest> TestCollector::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::vector<ReceivedRequest> TestCollector::wait_for_requests(std::size_t count) const {
  std::unique_lock guard(lock_);
  // After 10 seconds the wait gives up and returns what has come, so the caller must check the
  // size.
  arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
  return requests_;
}

// Holding the bound socket reserves the port, so no other server gets it by chance while the test
// expects refusals.
RefusingPort::RefusingPort() : port_(bind_loopback(socket_)) {}
RefusingPort::~RefusingPort() {
  ::close(socket_);
}
std::string RefusingPort::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

SilentCollector::SilentCollector() {
  port_ = bind_loopback(listener_);
  if (::listen(listener_, 4) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("silent collector: cannot listen on 127.0.0.1");
  }
  thread_ = std::thread([this] { serve(); });
}

SilentCollector::~SilentCollector() {
  (void)::write(stop_pipe_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string SilentCollector::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void SilentCollector::serve() {
  // Negative while no client is connected. One client is served at a time; others wait in the
  // listen queue.
  int connection = -1;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0},
                     {connection < 0 ? listener_ : connection, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[0].revents & POLLIN) != 0) {
      break;
    }
    if (connection < 0) {
      connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      continue;
    }
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    std::lock_guard guard(lock_);
    // A read error, such as a reset, counts as a close by the client too.
    if (n <= 0) {
      closed_by_client_ = true;
      changed_.notify_all();
      ::close(connection);
      connection = -1;
      continue;
    }
    received_ += static_cast<std::size_t>(n);
    changed_.notify_all();
  }
  if (connection >= 0) {
    ::close(connection);
  }
}

bool SilentCollector::wait_until_request_arrived(std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return received_ > 0; });
}

// Neither the closed flag nor the byte total is cleared between connections, so an event before
// the call, or on an earlier connection, satisfies these waits at once.
bool SilentCollector::wait_until_closed_by_client(std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return closed_by_client_; });
}

}  // namespace wakemark::testing
