#pragma once

// The completion token of the batch worker's waits: a coroutine that awaits a timer gets its
// error code as a value (a cancelled wait is how it is woken) instead of an exception.
//   co_await timer.async_wait(AS_TUPLE);

#include <asio/use_awaitable.hpp>
// as_tuple left asio's experimental corner in 1.28, and that corner lost it later.
#if __has_include(<asio/as_tuple.hpp>)
#include <asio/as_tuple.hpp>
#else
#include <asio/experimental/as_tuple.hpp>
#endif

namespace wakemark::span_export {

#if __has_include(<asio/as_tuple.hpp>)
inline constexpr auto AS_TUPLE = asio::as_tuple(asio::use_awaitable);
#else
inline constexpr auto AS_TUPLE = asio::experimental::as_tuple(asio::use_awaitable);
#endif

}  // namespace wakemark::span_export
