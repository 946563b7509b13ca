#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace wakemark::logging {

// Records' levels, numbered by verbosity: a filter at level L admits records numbered <= L.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A directive's level: one of the five, or off (admits nothing).
enum class LevelFilter : std::uint8_t {
  Off = 0,
  Error = 1,
  Warn = 2,
  Info = 3,
  Debug = 4,
  Trace = 5
};

[[nodiscard]] constexpr bool admits(LevelFilter filter, Level level) noexcept {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

// "trace" ... "off" in any case, or a digit "0" (off) to "5" (trace).
[[nodiscard]] std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR": right-aligned in five characters.
[[nodiscard]] std::string_view padded_level_name(Level level) noexcept;

}  // namespace wakemark::logging
