/*
 * Fills a pool with one idle, one closed and one talking loopback connection under the same key,
 * and checks that only the idle one comes back.
 */
#include "http/connection_pool.hpp"

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

using boost::asio::ip::tcp;

// A loopback connection: the client's end, and the server's.
struct Pair {
  explicit Pair(boost::asio::io_context& context) : client(context), server(context) {
    // Port 0 lets the system choose a free one. The blocking connect returns before accept is
    // called because the listening socket queues the connection.
    tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
  }
  tcp::socket client;
  tcp::socket server;
};

// A close or a write takes a moment to reach the other end; without this wait the pool could still
// find such a connection quiet.
void wait_until_readable(tcp::socket& socket) {
  pollfd probe{socket.native_handle(), POLLIN, 0};
  ASSERT_EQ(::poll(&probe, 1, 10'000), 1);
}

TEST(ConnectionPool, HandsOutOnlyQuietConnectionsToTheirPlace) {
  boost::asio::io_context context;
  ConnectionPool pool;
  Pair quiet(context);
  Pair closed(context);
  Pair chatty(context);
  closed.server.close();
  wait_until_readable(closed.client);
  boost::asio::write(chatty.server, boost::asio::buffer(std::string("stray")));
  wait_until_readable(chatty.client);

  // Read before the move, which leaves the socket without its connection.
  const tcp::endpoint quiet_end = quiet.client.local_endpoint();
  pool.put("a:1", std::move(quiet.client));
  pool.put("a:1", std::move(closed.client));
  pool.put("a:1", std::move(chatty.client));
  EXPECT_FALSE(pool.take("b:1"));
  std::optional<tcp::socket> taken = pool.take("a:1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->local_endpoint(), quiet_end);
  EXPECT_FALSE(pool.take("a:1"));
}

}  // namespace
}  // namespace wakemark::http
