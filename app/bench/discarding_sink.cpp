#include "discarding_sink.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/loopback_socket.hpp"

namespace wakemark::bench {

DiscardingSink::DiscardingSink() {
  port_ = testing::bind_loopback(listener_);
  if (::listen(listener_, 16) != 0) {
    std::perror("sink");
    std::exit(1);
  }
  thread_ = std::thread([this] { serve(); });
}

DiscardingSink::~DiscardingSink() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

void DiscardingSink::serve() {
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

void DiscardingSink::answer_all(int connection) {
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
          ::close(connection);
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

}  // namespace wakemark::bench
