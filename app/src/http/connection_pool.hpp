#pragma once

// Idle connections kept for the next request to the same authority (a collector's host and port, or
// a proxy's), each for IDLE_CONNECTION_SECONDS. A connection is handed out again only while the
// peer has neither closed it nor sent anything on it. Used on the client's strand only.
//   pool.put("127.0.0.1:4318", std::move(socket));
//   std::optional<boost::asio::ip::tcp::socket> reused = pool.take("127.0.0.1:4318");

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/strand.hpp"

namespace wakemark::http {

class ConnectionPool {
 public:
  void put(std::string authority, boost::asio::ip::tcp::socket socket);
  [[nodiscard]] std::optional<boost::asio::ip::tcp::socket> take(const std::string& authority);
  void clear() { idle_.clear(); }

 private:
  struct Idle {
    std::string authority;
    boost::asio::ip::tcp::socket socket;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Idle> idle_;
};

}  // namespace wakemark::http
