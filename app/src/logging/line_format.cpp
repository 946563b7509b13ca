/*
 * Builds one log line by appending to the caller's string: the time, the padded level, the scopes
 * from outermost to innermost, the message, then its fields. Scope fields and message fields share
 * one path, through append_fields to append_field_value. With colour on, a styled piece opens its
 * own style and resets it, so no style runs on into the next piece.
 */
#include "logging/line_format.hpp"

#include <charconv>
#include <cstdio>

#include "base/escape.hpp"

namespace wakemark::logging {
namespace {

constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view FAINT = "\x1b[2m";
constexpr std::string_view BOLD = "\x1b[1m";
constexpr std::string_view ITALIC = "\x1b[3m";

std::string_view level_style(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "";
}

// RESET ends every active style, not just the last one, so styled pieces cannot nest; callers
// append them one after another.
void styled(std::string& out, bool colour, std::string_view style, std::string_view text) {
  if (colour) {
    out += style;
    out += text;
    out += RESET;
  } else {
    out += text;
  }
}

void append_fields(std::string& out, const std::vector<Field>& fields, bool colour) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    styled(out, colour, ITALIC, fields[i].name);
    styled(out, colour, FAINT, "=");
    append_field_value(out, fields[i].value);
  }
}

}  // namespace

void append_field_value(std::string& out, const FieldValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out += quote_text(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else {
          // Large enough for the longest result, 20 characters for a 64-bit integer and 24 for a
          // double in shortest form, so to_chars cannot run out of room.
          char digits[32];
          const auto result = std::to_chars(digits, digits + sizeof digits, v);
          out.append(digits, result.ptr);
        }
      },
      value);
}

void append_timestamp(std::string& out, LogTime time) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one
  // microsecond before the epoch gives 1969-12-31 and 23:59:59.999999.
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<microseconds> clock(time - day);
  const int year = static_cast<int>(date.year());
  char text[48];
  const int length = std::snprintf(
      text, sizeof text, "%s%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", year > 9999 ? "+" : "", year,
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  out.append(text, static_cast<std::size_t>(length));
}

void format_line(std::string& out, const Record& record, LogTime time, bool colour) {
  if (colour) {
    out += FAINT;
    append_timestamp(out, time);
    out += RESET;
  } else {
    append_timestamp(out, time);
  }
  out += ' ';
  styled(out, colour, level_style(record.level), padded_level_name(record.level));
  out += ' ';
  // A scope http with the integer field id=7 around a scope auth without fields gives
  // "http{id=7}:auth:"; the space after the loop parts that from the message.
  for (const ScopeInfo& scope : record.scopes) {
    styled(out, colour, BOLD, scope.name);
    if (!scope.fields.empty()) {
      styled(out, colour, BOLD, "{");
      append_fields(out, scope.fields, colour);
      styled(out, colour, BOLD, "}");
    }
    styled(out, colour, FAINT, ":");
  }
  if (!record.scopes.empty()) {
    out += ' ';
  }
  // The text goes in as it is, so line breaks in it stay and one record can span several lines.
  out += record.message.text;
  if (!record.message.fields.empty()) {
    out += ' ';
    append_fields(out, record.message.fields, colour);
  }
  out += '\n';
}

}  // namespace wakemark::logging
