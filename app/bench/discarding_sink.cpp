#include "discarding_sink.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_socket.hpp"

namespace wakemark::bench {

DiscardingSink::DiscardingSink(std::chrono::microseconds answer_delay)
    : answer_delay_(answer_delay) {
  port_ = testing::bind_loopback(listener_);
  if (::listen(listener_, 16) != 0) {
    std::perror("sink");
    std::exit(1);
  }
  thread_ = std::thread([this] { serve(); });
}

// The shutdown ends an accept under way and every later one; the descriptor is closed only after
// the join, so the thread never meets its number reused.
DiscardingSink::~DiscardingSink() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void DiscardingSink::serve() {
  std::vector<std::thread> connections;
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      break;
    }
    // Answers go out at once, as a collector's would, not after a delayed acknowledgement.
    const int on = 1;
    (void)::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++connections_;
    connections.emplace_back([this, connection] { answer_all(connection); });
  }
  for (std::thread& t : connections) {
    t.join();
  }
}

namespace {

// Takes the varint off the front of `data`, seven bits per byte, lowest first: AC 02 gives 0x2C +
// (2 << 7) = 300. Stops after ten bytes or at the end of the data and returns what it has by then.
std::uint64_t read_varint(std::string_view& data) {
  std::uint64_t value = 0;
  for (int shift = 0; !data.empty() && shift < 64; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(data.front());
    data.remove_prefix(1);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) {
      break;
    }
  }
  return value;
}

// Calls `each` with every length-delimited field `number` of a message, in order.
template <typename Each>
void for_each_field(std::string_view message, std::uint64_t number, Each each) {
  while (!message.empty()) {
    const std::uint64_t tag = read_varint(message);
    switch (tag & 7u) {
      case 0:
        (void)read_varint(message);
        break;
      case 1:
        message.remove_prefix(std::min<std::size_t>(8, message.size()));
        break;
      case 5:
        message.remove_prefix(std::min<std::size_t>(4, message.size()));
        break;
      case 2: {
        const std::size_t size = std::min<std::size_t>(read_varint(message), message.size());
        if ((tag >> 3) == number) {
          each(message.substr(0, size));
        }
        message.remove_prefix(size);
        break;
      }
      default:
        return;  // not a protobuf body: count what was found
    }
  }
}

}  // namespace

// ExportTraceServiceRequest: resource_spans (1) -> scope_spans (2) -> spans (2).
std::size_t count_otlp_spans(std::string_view body) {
  std::size_t spans = 0;
  // Spans are not decoded, just counted as they occur; the nested views all point into `body`.
  for_each_field(body, 1, [&](std::string_view resource_spans) {
    for_each_field(resource_spans, 2, [&](std::string_view scope_spans) {
      for_each_field(scope_spans, 2, [&](std::string_view) { ++spans; });
    });
  });
  return spans;
}

void DiscardingSink::answer_all(int connection) {
  static constexpr std::string_view OK = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  std::vector<char> buffer(1 << 20);
  std::string head;   // header bytes of the request being read
  std::string carry;  // bytes after a request's headers, read with them
  std::size_t body_left = 0;
  std::string body;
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
        body.append(data.substr(0, take));
        body_left -= take;
        data.remove_prefix(take);
        if (body_left > 0) {
          break;
        }
        in_body = false;
        spans_ += count_otlp_spans(body);
        body.clear();
        if (answer_delay_.count() > 0) {
          std::this_thread::sleep_for(answer_delay_);
        }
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
      const std::size_t at = head.find("ontent-Length: ");  // the client writes "Content-Length"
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
