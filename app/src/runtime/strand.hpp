#pragma once

// The runtime's strands: the HTTP client runs every step of its requests on one, the batch
// worker its coroutine and the results of its exports on another.

// A standard C++ header comes before asio's: asio picks its handler allocator from the
// library's configuration, and a file that reached asio through C headers alone would pick
// another one than the rest of the program, freeing with the wrong function.
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace wakemark {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

}  // namespace wakemark
