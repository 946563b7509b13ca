#pragma once

// The diagnostic log's call-site interface.
//   logging::log(Level::Info, "wakemark", [] { return "Running ..."; });
//   logging::log(Level::Debug, "http", [&] { return Message("answer", {{"status", code}}); });
// The message and its fields are built only when the log's ceiling admits the level.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/source_position.hpp"
#include "logging/level.hpp"
#include "logging/record.hpp"

namespace wakemark::logging {

// The ceiling test: false for every level until the log is installed.
[[nodiscard]] bool admits(Level level) noexcept;

// Passes the record through the filter and writes it. Prefer log(), which tests the
// ceiling before anything is built.
void emit(Level level, std::string_view target, const Message& message,
          SourcePosition where = SourcePosition::current()) noexcept;

template <class MakeMessage>
void log(Level level, std::string_view target, MakeMessage&& make_message,
         SourcePosition where = SourcePosition::current()) {
  if (admits(level)) {
    emit(level, target, Message(std::forward<MakeMessage>(make_message)()), where);
  }
}

// A diagnostic scope on the calling thread, shown before the message of every record
// emitted while it lives (and selectable in the filter).
class Scope {
 public:
  explicit Scope(std::string name, std::vector<Field> fields = {});
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace wakemark::logging
