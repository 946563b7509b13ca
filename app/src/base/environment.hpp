#pragma once

// Reading environment variables through a replaceable lookup, so settings code can be tested
// without touching the process environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wakemark {

// Looks a variable up; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

[[nodiscard]] EnvLookup process_environment();

}  // namespace wakemark
