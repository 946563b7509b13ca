/*
 * Appends JSON strings and numbers to a std::string. Text is copied in runs: bytes that need no
 * escape wait until an escape or the end of the text, then go over in one append.
 */
#include "export/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace wakemark::span_export {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

template <class Number>
void append_with_to_chars(std::string& out, Number value) {
  // The longest double takes 24 characters, so to_chars has room for every value.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t clean_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) {
      continue;
    }
    // For a"b the quote at index 1 first sends out a, then its escape, and the final append adds
    // b. Between two adjacent escapes the run is empty.
    out.append(text.substr(clean_from, i - clean_from));
    clean_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0x0F];
    }
  }
  // After an escaped last byte clean_from equals the size, which substr accepts, giving an empty
  // piece.
  out.append(text.substr(clean_from));
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t value) { append_with_to_chars(out, value); }
void append_json_number(std::string& out, std::int64_t value) { append_with_to_chars(out, value); }

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_with_to_chars(out, value);
}

}  // namespace wakemark::span_export
