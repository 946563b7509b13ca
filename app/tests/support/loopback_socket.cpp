/*
 * Binds a TCP socket to a loopback address with port 0, which makes the kernel choose a free port,
 * then reads the chosen port back with getsockname. The socket is bound but not yet listening, and
 * closing it is the caller's task.
 */
#include "support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace wakemark::testing {

int bind_loopback(int& socket_fd, Loopback family) {
  if (family == Loopback::V6) {
    socket_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    // This option has to be set before bind; it keeps IPv4 traffic off the socket.
    const int only = 1;
    if (socket_fd < 0 ||
        ::setsockopt(socket_fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0 ||
        ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a socket on ::1");
    }
    return ntohs(address.sin6_port);
  }
  socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_fd < 0 || ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  // The port is stored in network byte order, so it is converted before it is returned.
  return ntohs(address.sin_port);
}

}  // namespace wakemark::testing
