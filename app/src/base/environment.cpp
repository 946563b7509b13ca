/*
 * Wraps getenv as an EnvLookup that copies each value, so a variable set to nothing stays distinct
 * from an unset one.
 */
#include "base/environment.hpp"

#include <cstdlib>

namespace wakemark {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  };
}

}  // namespace wakemark
