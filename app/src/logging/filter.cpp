/*
 * Turns a comma-separated filter text into directives sorted from most to least specific, and
 * answers whether a record passes. The sorting is done once in parse, so admits can stop at the
 * first directive whose target and scope both match. That one alone decides, even where a later
 * one would let more through. The ceiling gathered while parsing is an upper bound on the
 * directives' levels.
 */
#include "logging/filter.hpp"

#include <algorithm>

#include "base/escape.hpp"

namespace wakemark::logging {
namespace {

std::size_t target_length(const Directive& d) {
  return d.target ? d.target->size() : 0;
}
// A scope condition without fields still narrows a directive more than no condition at all.
std::size_t condition_weight(const Directive& d) {
  return d.scope ? 1 + d.scope->fields.size() : 0;
}

std::string field_text(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return *text;  // compared unquoted
  }
  std::string out;
  append_field_value(out, value);
  return out;
}

// A single scope must meet the name and every field condition by itself; matches are not pooled
// across scopes. A condition with neither accepts any scope, but an empty scope list never
// matches.
bool scope_matches(const ScopeCondition& condition, const std::vector<ScopeInfo>& scopes) {
  for (const ScopeInfo& scope : scopes) {
    if (condition.name && *condition.name != scope.name) {
      continue;
    }
    const bool all_fields = std::all_of(
        condition.fields.begin(), condition.fields.end(), [&](const FieldCondition& wanted) {
          return std::any_of(scope.fields.begin(), scope.fields.end(), [&](const Field& field) {
            return field.name == wanted.name &&
                   (!wanted.value || *wanted.value == field_text(field.value));
          });
        });
    if (all_fields) {
      return true;
    }
  }
  return false;
}

}  // namespace

Filter Filter::parse(std::string_view spec,
                     const std::function<void(const std::string&)>& report_rejected) {
  Filter filter;
  bool any_read = false;
  LevelFilter ceiling = LevelFilter::Off;
  while (true) {
    const auto comma = spec.find(',');
    const std::string_view piece = spec.substr(0, comma);
    if (!piece.empty()) {
      auto parsed = parse_directive(piece);
      if (auto* reason = std::get_if<std::string>(&parsed)) {
        report_rejected("ignoring `" + escape_text(piece) + "`: " + *reason);
      } else {
        Directive& directive = std::get<Directive>(parsed);
        any_read = true;
        // A directive that tests a field's value counts as trace whatever its own level:
        // "[a{b=1}]=warn" lifts the ceiling to trace.
        ceiling =
            std::max(ceiling, directive.has_field_values() ? LevelFilter::Trace : directive.level);
        // Erased before the push, so "db=info,db=debug" leaves only the debug directive.
        std::erase_if(filter.directives_,
                      [&](const Directive& d) { return d.same_selector(directive); });
        filter.directives_.push_back(std::move(directive));
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    spec.remove_prefix(comma + 1);
  }
  // Blank text, or text whose pieces were all rejected, falls back to info; a valid "off" counts
  // as read and stays.
  if (!any_read) {
    filter.directives_ = {Directive{std::nullopt, std::nullopt, LevelFilter::Info}};
    ceiling = LevelFilter::Info;
  }
  filter.ceiling_ = ceiling;
  // "http::client" comes before "http"; for targets of equal length the heavier scope condition
  // wins, and ties keep their written order.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) {
                     if (target_length(a) != target_length(b)) {
                       return target_length(a) > target_length(b);
                     }
                     return condition_weight(a) > condition_weight(b);
                   });
  return filter;
}

bool Filter::admits(Level level, std::string_view target,
                    const std::vector<ScopeInfo>& scopes) const {
  for (const Directive& directive : directives_) {
    // A plain prefix test, so "http" covers "https" too.
    if (directive.target && !target.starts_with(*directive.target)) {
      continue;
    }
    if (directive.scope && !scope_matches(*directive.scope, scopes)) {
      continue;
    }
    return logging::admits(directive.level, level);
  }
  // With "http=debug" alone, a record for "db" ends here, even an error.
  return false;
}

}  // namespace wakemark::logging
