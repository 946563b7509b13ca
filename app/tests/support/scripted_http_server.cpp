/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which gathers
 * a request, records it under the lock, calls the script and sends the reply's raw bytes. Each
 * wait for input also watches the stop pipe, whose single byte is never read, so it stays readable
 * and wakes all the threads. The script is called without the lock and may run on several threads
 * at once, so it must guard what it shares.
 */
#include "support/scripted_http_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "base/ascii.hpp"
#include "support/loopback_socket.hpp"

namespace wakemark::testing {

// The first matching line wins. A line without a colon, such as "POST /v1/traces HTTP/1.1", is
// passed over.
std::string ScriptedRequest::header(const std::string& name) const {
  std::string_view rest = head;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (const std::size_t colon = line.find(':');
        colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), name)) {
      return std::string(trim_blanks(line.substr(colon + 1)));
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 2);
  }
  return "";
}

ScriptedHttpServer::ScriptedHttpServer(std::function<ScriptedReply(const ScriptedRequest&)> script,
                                       Loopback family)
    : script_(std::move(script)), family_(family) {
  port_ = bind_loopback(listener_, family);
  if (::listen(listener_, 16) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
  }
  acceptor_ = std::thread([this] { accept_all(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  (void)::write(stop_pipe_[1], "x", 1);
  // The acceptor goes first because it alone adds to `connections_`; the loop below could
  // otherwise miss a thread. The descriptors are closed last, when no thread can still be polling
  // them.
  acceptor_.join();
  for (std::thread& connection : connections_) {
    connection.join();
  }
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string ScriptedHttpServer::base_url() const {
  return std::string(family_ == Loopback::V6 ? "http://[::1]:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

std::vector<ScriptedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void ScriptedHttpServer::accept_all() {
  for (std::size_t index = 0;; ++index) {
    pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[0].revents & POLLIN) != 0) {
      return;
    }
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      connections_.emplace_back([this, connection, index] { serve(connection, index); });
    }
  }
}

void ScriptedHttpServer::serve(int connection, std::size_t index) {
  // Bytes read but not yet used. It lives as long as the connection, since one read may bring the
  // end of a request together with the start of the next.
  std::string pending;
  char buffer[65536];
  // Reads until `ready` holds; false when the peer closed or the server stops.
  const auto read_until = [&](auto ready) {
    while (!ready()) {
      pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {connection, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[0].revents & POLLIN) != 0) {
        return false;
      }
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  for (std::size_t on_connection = 0;; ++on_connection) {
    if (!read_until([&] { return pending.find("\r\n\r\n") != std::string::npos; })) {
      break;
    }
    ScriptedRequest request;
    request.connection = index;
    request.on_connection = on_connection;
    // The 4 is the length of the blank-line marker: `head` keeps it, and `pending` then starts at
    // the body.
    const std::size_t head_end = pending.find("\r\n\r\n") + 4;
    request.head = pending.substr(0, head_end);
    pending.erase(0, head_end);
    const std::string length = request.header("content-length");
    const std::size_t body_size = length.empty() ? 0 : std::stoul(length);
    if (!read_until([&] { return pending.size() >= body_size; })) {
      break;
    }
    request.body = pending.substr(0, body_size);
    pending.erase(0, body_size);
    {
      // Recorded before the script runs, so a client that has its reply can already find the
      // request in requests().
      std::lock_guard guard(lock_);
      requests_.push_back(request);
    }
    const ScriptedReply reply = script_(request);
    for (std::size_t sent = 0; sent < reply.bytes.size();) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error instead of a SIGPIPE that would end the test process.
      const ssize_t n =
          ::send(connection, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    if (reply.then == ScriptedReply::Then::Reset) {
      const linger abort_on_close{1, 0};  // the close sends a reset
      (void)::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      break;
    }
    if (reply.then == ScriptedReply::Then::Close) {
      break;
    }
  }
  ::close(connection);
}

}  // namespace wakemark::testing
