#pragma once

// The diagnostic log's call-site interface.
//   logging::log(Level::Info, "wakemark", [] { return "Running ..."; });
// The message is built only when the log's ceiling admits the level.

#include "source_position.hpp"
#include <string>
#include <string_view>
#include <utility>

namespace wakemark::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

// Whether the ceiling admits records of this level at all.
[[nodiscard]] bool admits(Level level) noexcept;

void emit(Level level, std::string_view target, std::string message,
          SourcePosition where = SourcePosition::current());

template <class MakeMessage>
void log(Level level, std::string_view target, MakeMessage&& make_message,
         SourcePosition where = SourcePosition::current()) {
  if (admits(level)) {
    emit(level, target, std::string(std::forward<MakeMessage>(make_message)()), where);
  }
}

}  // namespace wakemark::logging
