#include "http/connection_pool.hpp"

#include <poll.h>

#include <algorithm>

#include "http/http_message.hpp"

namespace wakemark::http {
namespace {

// An idle connection has nothing to read: where it has (the peer closed it, reset it, or sent
// what no request asked for), a request on it would fail, or read another's answer.
bool still_quiet(boost::asio::ip::tcp::socket& socket) {
  pollfd probe{socket.native_handle(), POLLIN, 0};
  return ::poll(&probe, 1, 0) == 0;
}

}  // namespace

void ConnectionPool::put(std::string authority, boost::asio::ip::tcp::socket socket) {
  idle_.push_back({std::move(authority), std::move(socket), std::chrono::steady_clock::now()});
}

std::optional<boost::asio::ip::tcp::socket> ConnectionPool::take(const std::string& authority) {
  const auto oldest_kept =
      std::chrono::steady_clock::now() - std::chrono::seconds(IDLE_CONNECTION_SECONDS);
  std::erase_if(idle_, [&](const Idle& idle) { return idle.since < oldest_kept; });
  // The most recently used first: it is the likeliest to be open still.
  for (auto idle = idle_.rbegin(); idle != idle_.rend(); ++idle) {
    if (idle->authority != authority) {
      continue;
    }
    boost::asio::ip::tcp::socket socket = std::move(idle->socket);
    idle_.erase(std::next(idle).base());
    if (still_quiet(socket)) {
      return socket;
    }
    return take(authority);
  }
  return std::nullopt;
}

}  // namespace wakemark::http
