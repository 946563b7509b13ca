#pragma once

// An environment made of the given variables only.
//   trace_config_from_env(environment_of({{"OTEL_TRACES_SAMPLER", "always_off"}}), report);

#include <map>
#include <string>

#include "base/environment.hpp"

namespace wakemark::testing {

inline EnvLookup environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    return it == values.end() ? std::nullopt : std::optional(it->second);
  };
}

}  // namespace wakemark::testing
