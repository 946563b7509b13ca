#pragma once

// One piece of the log filter, e.g. "info", "runtime=debug", "http[export{status=200}]=trace".
//
// Grammar: a level word ("trace".."off", any case) or a digit 0-5 alone applies to every
// target. Otherwise: [TARGET] ["[" [SCOPE] ["{" FIELD (" " FIELD)* "}"] "]"] ["=" [LEVEL]], where
// TARGET and SCOPE are letters, digits, "_", ":" and "-", and FIELD is NAME or NAME=VALUE (the
// scope's field must be present, or must show exactly VALUE). A missing level means trace.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logging/level.hpp"

namespace wakemark::logging {

struct FieldCondition {
  std::string name;
  std::optional<std::string> value;
  friend bool operator==(const FieldCondition&, const FieldCondition&) = default;
};

struct ScopeCondition {
  std::optional<std::string> name;
  std::vector<FieldCondition> fields;
  friend bool operator==(const ScopeCondition&, const ScopeCondition&) = default;
};

struct Directive {
  std::optional<std::string> target;
  std::optional<ScopeCondition> scope;
  LevelFilter level = LevelFilter::Trace;

  // Same target and same conditions: a later directive replaces an earlier one.
  [[nodiscard]] bool same_selector(const Directive& other) const {
    return target == other.target && scope == other.scope;
  }
  [[nodiscard]] bool has_field_values() const;
};

// A directive, or the reason it is invalid.
[[nodiscard]] std::variant<Directive, std::string> parse_directive(std::string_view piece);

}  // namespace wakemark::logging
