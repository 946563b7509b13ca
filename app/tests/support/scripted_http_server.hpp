#pragma once

// A loopback HTTP/1.1 server for tests of broken collectors: it reads each request in full
// (headers and a content-length body), then plays the script's reply for it: raw bytes, which
// need not be valid HTTP, then it keeps the connection, closes it or resets it. It stops when
// it goes out of scope.
//   ScriptedHttpServer server([](const ScriptedRequest& r) {
//     return r.on_connection == 0 ? ScriptedReply{OK_REPLY} : ScriptedReply{"", Then::Reset};
//   });

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.hpp"

namespace wakemark::testing {

inline constexpr const char* OK_REPLY = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

struct ScriptedRequest {
  std::size_t connection = 0;     // 0 for the first connection accepted
  std::size_t on_connection = 0;  // 0 for the first request on its connection
  std::string head;               // request line and headers, as sent
  std::string body;

  // The value of a header, names compared without case; empty when absent.
  [[nodiscard]] std::string header(const std::string& name) const;
};

struct ScriptedReply {
  enum class Then { Keep, Close, Reset };
  std::string bytes;
  Then then = Then::Keep;
};

class ScriptedHttpServer {
 public:
  // On 127.0.0.1, or on ::1 alone; throws where it cannot listen there.
  explicit ScriptedHttpServer(std::function<ScriptedReply(const ScriptedRequest&)> script,
                              Loopback family = Loopback::V4);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // "http://127.0.0.1:PORT", or "http://[::1]:PORT"
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] int port() const noexcept { return port_; }
  // Every request read in full, in arrival order.
  [[nodiscard]] std::vector<ScriptedRequest> requests() const;

 private:
  void accept_all();
  void serve(int connection, std::size_t index);

  const std::function<ScriptedReply(const ScriptedRequest&)> script_;
  const Loopback family_;
  int listener_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex lock_;
  std::vector<ScriptedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace wakemark::testing
