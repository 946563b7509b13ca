#pragma once

// The asynchronous runtime: one asio io_context served by one worker thread per available
// processor. The entry thread never runs on it; it only hands work over.
//   Runtime runtime = Runtime::build();   // fatal "Failed building the Runtime: ..."
//   boost::asio::co_spawn(runtime.context(), task(), boost::asio::detached);

#include <cstddef>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace wakemark {

class Runtime {
 public:
  [[nodiscard]] static Runtime build();
  [[nodiscard]] static Runtime build(std::size_t worker_count);

  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();  // shuts down if not done yet

  boost::asio::io_context& context() noexcept;
  [[nodiscard]] std::size_t worker_count() const noexcept;

  // Cancels pending work and joins the workers. Idempotent.
  void shutdown() noexcept;

 private:
  struct State;
  explicit Runtime(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One per processor this process may run on, at least one.
[[nodiscard]] std::size_t available_processors() noexcept;

}  // namespace wakemark
