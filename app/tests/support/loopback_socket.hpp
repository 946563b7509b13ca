#pragma once

// A TCP socket bound to a free port on 127.0.0.1 (or ::1), for test and bench servers.
//   int fd = -1;  const int port = bind_loopback(fd);   // throws when it cannot
//   ::listen(fd, 16);

namespace wakemark::testing {

enum class Loopback { V4, V6 };

// Stores the socket in `socket_fd` and returns its port. On ::1 the socket takes IPv6 only.
int bind_loopback(int& socket_fd, Loopback family = Loopback::V4);

}  // namespace wakemark::testing
