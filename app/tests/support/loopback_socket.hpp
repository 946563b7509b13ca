#pragma once

// A TCP socket bound to a free port on 127.0.0.1, for test and bench servers.
//   int fd = -1;  const int port = bind_loopback(fd);   // throws when it cannot
//   ::listen(fd, 16);

namespace wakemark::testing {

// Stores the socket in `socket_fd` and returns its port.
int bind_loopback(int& socket_fd);

}  // namespace wakemark::testing
