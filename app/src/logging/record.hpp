#pragma once

// One diagnostic record: level, target, message, named fields, the scopes that were active,
// and where it was emitted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/source_position.hpp"
#include "logging/level.hpp"

namespace wakemark::logging {

using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, bool, double>;

struct Field {
  std::string name;
  FieldValue value;
};

// What a call site builds, only when its level passes the ceiling.
struct Message {
  Message(std::string message_text)
      : text(std::move(message_text)) {}                     // NOLINT: implicit on purpose
  Message(const char* message_text) : text(message_text) {}  // NOLINT
  Message(std::string message_text, std::vector<Field> message_fields)
      : text(std::move(message_text)), fields(std::move(message_fields)) {}

  std::string text;
  std::vector<Field> fields;
  // The line's priority in the journal where it differs from the record's level (the flush
  // record, at info, is a warning there when spans were lost).
  std::optional<Level> journal_level;
};

struct ScopeInfo {
  std::string name;
  std::vector<Field> fields;
};

struct Record {
  Level level;
  std::string_view target;
  const Message& message;
  const std::vector<ScopeInfo>& scopes;  // outermost first
  SourcePosition where;
};

// Text of a field value as the line shows it: text quoted, the rest as they are.
void append_field_value(std::string& out, const FieldValue& value);

}  // namespace wakemark::logging
