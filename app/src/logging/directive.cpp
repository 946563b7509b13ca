/*
 * Reads one piece of the filter from left to right: a lone level first, otherwise a target name, a
 * bracketed scope and "=LEVEL", each cut off the front of the text before the next is tried. The
 * helpers return nothing or a reason text on bad input, and parse_directive() passes that reason
 * to its caller in place of a directive. What is left out stays unset, and a level left out keeps
 * the struct's default.
 */
#include "logging/directive.hpp"

#include <cctype>

namespace wakemark::logging {
namespace {

constexpr const char* INVALID_DIRECTIVE = "invalid filter directive";
constexpr const char* INVALID_FIELD = "invalid field filter";

// The cast matters: isalnum() is undefined for a negative char, which a byte above 127 can be.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-';
}

// Length of the name at the start of `text`.
std::size_t name_length(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_name_char(text[n])) {
    ++n;
  }
  return n;
}

// Splits at the first "=": "status=200" gives a name and a value, "status" a name alone, and
// "status=" is refused because its value is empty.
std::optional<FieldCondition> parse_field(std::string_view text) {
  const auto equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  if (name.empty() || name_length(name) != name.size()) {
    return std::nullopt;
  }
  FieldCondition field{std::string(name), std::nullopt};
  if (equals != std::string_view::npos) {
    const std::string_view value = text.substr(equals + 1);
    if (value.empty() || value.find_first_of("{}[]= ") != std::string_view::npos) {
      return std::nullopt;
    }
    field.value = std::string(value);
  }
  return field;
}

// Parses "[name{fields}]" (the brackets included) from the start of `text`; `used` is its length.
std::variant<ScopeCondition, std::string> parse_scope(std::string_view text, std::size_t& used) {
  // The first "]" ends the scope, so no field value can contain one.
  const auto close = text.find(']');
  if (close == std::string_view::npos) {
    return INVALID_DIRECTIVE;
  }
  used = close + 1;
  std::string_view body = text.substr(1, close - 1);
  ScopeCondition scope;
  const std::size_t name_size = name_length(body);
  if (name_size > 0) {
    scope.name = std::string(body.substr(0, name_size));
  }
  body.remove_prefix(name_size);
  if (body.empty()) {
    return scope;
  }
  // A lone "{" fails here too, as its last character is not "}", so at least two characters remain
  // for the cut below.
  if (body.front() != '{' || body.back() != '}') {
    return INVALID_DIRECTIVE;
  }
  body = body.substr(1, body.size() - 2);
  while (!body.empty()) {
    // Repeated spaces give empty pieces, which are skipped, and "{}" gives a scope without fields.
    const auto space = body.find(' ');
    const std::string_view piece = body.substr(0, space);
    if (!piece.empty()) {
      std::optional<FieldCondition> field = parse_field(piece);
      if (!field) {
        return INVALID_FIELD;
      }
      scope.fields.push_back(std::move(*field));
    }
    body = space == std::string_view::npos ? std::string_view() : body.substr(space + 1);
  }
  return scope;
}

}  // namespace

bool Directive::has_field_values() const {
  if (!scope) {
    return false;
  }
  for (const FieldCondition& field : scope->fields) {
    if (field.value) {
      return true;
    }
  }
  return false;
}

std::variant<Directive, std::string> parse_directive(std::string_view piece) {
  Directive directive;
  // Tried first, so "info" or "3" alone is a level and not a target, while "info=debug" falls
  // through and names a target.
  if (const std::optional<LevelFilter> level = parse_level_filter(piece)) {
    directive.level = *level;
    return directive;
  }
  std::string_view rest = piece;
  const std::size_t target_size = name_length(rest);
  if (target_size > 0) {
    directive.target = std::string(rest.substr(0, target_size));
    rest.remove_prefix(target_size);
  }
  if (!rest.empty() && rest.front() == '[') {
    std::size_t used = 0;
    auto scope = parse_scope(rest, used);
    if (auto* reason = std::get_if<std::string>(&scope)) {
      return std::move(*reason);
    }
    directive.scope = std::move(std::get<ScopeCondition>(scope));
    rest.remove_prefix(used);
  }
  // Refuses a piece with nothing to select on, such as "=debug".
  if (!directive.target && !directive.scope) {
    return INVALID_DIRECTIVE;
  }
  if (rest.empty()) {
    return directive;  // a target or scope alone: trace
  }
  if (rest.front() != '=') {
    return INVALID_DIRECTIVE;
  }
  rest.remove_prefix(1);
  if (rest.empty()) {
    return directive;
  }
  const std::optional<LevelFilter> level = parse_level_filter(rest);
  if (!level) {
    return INVALID_DIRECTIVE;
  }
  directive.level = *level;
  return directive;
}

}  // namespace wakemark::logging
