#include "base/thread_name.hpp"

#include <pthread.h>

namespace wakemark {
namespace {
thread_local std::string current_name;
}

void set_current_thread_name(std::string name, bool also_os_name) {
  if (also_os_name) {
    // The kernel keeps at most 15 bytes; a failure only affects tools like top.
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  }
  current_name = std::move(name);
}

std::string_view current_thread_name() noexcept {
  return current_name;
}

std::string_view current_thread_display_name() noexcept {
  return current_name.empty() ? std::string_view("<unnamed>") : std::string_view(current_name);
}

}  // namespace wakemark
