#pragma once

#include <string>
#include <string_view>

namespace wakemark {

// Names the calling thread for fatal-failure reports. Threads other than the entry thread
// also get the name at the OS level (the entry thread keeps the process's own name there).
void set_current_thread_name(std::string name, bool also_os_name = true);

// The name given to the calling thread, or empty when it has none.
[[nodiscard]] std::string_view current_thread_name() noexcept;

// The name as failure reports show it: "<unnamed>" for a thread without one.
[[nodiscard]] std::string_view current_thread_display_name() noexcept;

}  // namespace wakemark
