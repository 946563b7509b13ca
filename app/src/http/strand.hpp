#pragma once

// The strand that runs every step of the HTTP client's requests. Internal to the HTTP client.

// A standard C++ header comes before asio's: asio picks its handler allocator from the
// library's configuration, and a file that reached asio through C headers alone would pick
// another one than the rest of the program, freeing with the wrong function.
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace wakemark::http {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

}  // namespace wakemark::http
