/*
 * Reads a level filter from its name or digit, and gives each level a name of fixed width so that
 * log columns line up.
 */
#include "logging/level.hpp"

#include <array>
#include <cctype>

namespace wakemark::logging {
namespace {

// Only a is folded, so b must already be lower case. The cast matters because tolower is undefined
// for negative char values.
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 6> NAMES{"off",  "error", "warn",
                                                         "info", "debug", "trace"};
  // The index is both the enum value and the accepted digit, so NAMES must keep the order of
  // LevelFilter: "WARN" and "2" both stop at i = 2 and give Warn.
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    if (equals_ignoring_case(text, NAMES[i]) ||
        (text.size() == 1 && text[0] == static_cast<char>('0' + i))) {
      return static_cast<LevelFilter>(i);
    }
  }
  return std::nullopt;
}

std::string_view padded_level_name(Level level) noexcept {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?????";
}

}  // namespace wakemark::logging
