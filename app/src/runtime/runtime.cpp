#include "runtime/runtime.hpp"

#include <sched.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/thread_name.hpp"
#include "failure/fatal.hpp"
#include "logging/log.hpp"

namespace wakemark {

struct Runtime::State {
  boost::asio::io_context context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      keep_alive{context.get_executor()};
  std::vector<std::thread> workers;
};

namespace {

void serve(boost::asio::io_context& context, std::size_t index) {
  set_current_thread_name("wakemark-worker-" + std::to_string(index));
  for (;;) {
    try {
      context.run();
      return;
    } catch (const FatalError&) {
      // Already reported; only the task that raised it ends, the worker serves on.
    } catch (const std::bad_alloc&) {
      // Out of a handler: a task was left in the middle of a step, and what waits for it
      // (a flush, the shutdown) would wait for ever. The run cannot finish; it ends here.
      report_fatal("memory ran out on a runtime worker: the run cannot finish its exports");
      std::_Exit(FATAL_EXIT_STATUS);
    }
  }
}

// The debug form of a system error, as the runtime's failure message shows it.
std::string debug_form(const std::system_error& error) {
  return "Os { code: " + std::to_string(error.code().value()) + ", message: \"" +
         error.code().message() + "\" }";
}

}  // namespace

std::size_t available_processors() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<std::size_t>(count);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

Runtime Runtime::build() {
  return build(available_processors());
}

Runtime Runtime::build(std::size_t worker_count) {
  auto state = std::make_unique<State>();
  Runtime runtime(std::move(state));
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(worker_count, 1); ++i) {
      runtime.state_->workers.emplace_back(serve, std::ref(runtime.state_->context), i);
    }
  } catch (const std::system_error& error) {
    runtime.shutdown();
    fatal("Failed building the Runtime: " + debug_form(error));
  }
  return runtime;
}

Runtime::Runtime(std::unique_ptr<State> state) : state_(std::move(state)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() {
  shutdown();
}

boost::asio::io_context& Runtime::context() noexcept {
  return state_->context;
}
std::size_t Runtime::worker_count() const noexcept {
  return state_->workers.size();
}

void Runtime::shutdown() noexcept {
  if (!state_ || state_->workers.empty()) {
    return;
  }
  logging::log(logging::Level::Debug, "runtime", [&] {
    return logging::Message("shutting down the runtime",
                            {{"workers", static_cast<std::uint64_t>(state_->workers.size())}});
  });
  state_->keep_alive.reset();
  state_->context.stop();  // pending handlers are dropped, not run
  for (std::thread& worker : state_->workers) {
    if (worker.joinable()) {
      worker.join();
    }
  }
  state_->workers.clear();
}

}  // namespace wakemark
