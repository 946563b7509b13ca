/*
 * Appends JSON strings and numbers to a DocumentBuffer. Each writer reserves room for its longest
 * possible result, writes through a plain pointer and then commits only the bytes used, so no
 * piece is built elsewhere and copied in.
 */
#include "export/console/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "export/console/decimal_digits.hpp"

namespace wakemark::span_export {
namespace {

template <class Number>
void append_with_to_chars(DocumentBuffer& out, Number value) {
  // Enough for both callers, so the error code needs no check: an int64 takes at most 20
  // characters with its sign, and a double's shortest form at most 24.
  constexpr std::size_t MAX_DIGITS = 32;
  char* at = out.reserve(MAX_DIGITS);
  const auto result = std::to_chars(at, at + MAX_DIGITS, value);
  out.commit(static_cast<std::size_t>(result.ptr - at));
}

}  // namespace

void append_json_string(DocumentBuffer& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Most texts need no escape at all: copy them whole.
  bool plain = true;
  for (const char byte : text) {
    // Unsigned, because where char is signed the bytes of non-ASCII text would be negative and
    // fail the test against 0x20.
    const auto c = static_cast<unsigned char>(byte);
    plain &= c >= 0x20 && c != '"' && c != '\\';
  }
  if (plain) {
    char* at = out.reserve(text.size() + 2);
    at[0] = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    out.commit(text.size() + 2);
    return;
  }
  // Worst case: every byte becomes \u00xx, plus the quotes.
  char* const start = out.reserve(text.size() * 6 + 2);
  char* p = start;
  *p++ = '"';
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = byte;
      continue;
    }
    *p++ = '\\';
    switch (c) {
      case '"':
        *p++ = '"';
        break;
      case '\\':
        *p++ = '\\';
        break;
      case '\b':
        *p++ = 'b';
        break;
      case '\f':
        *p++ = 'f';
        break;
      case '\n':
        *p++ = 'n';
        break;
      case '\r':
        *p++ = 'r';
        break;
      case '\t':
        *p++ = 't';
        break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = HEX[c >> 4];
        *p++ = HEX[c & 0x0F];
    }
  }
  *p++ = '"';
  // For a"b, 3 * 6 + 2 = 20 bytes are reserved but only 6 written, so the commit must use the
  // distance covered.
  out.commit(static_cast<std::size_t>(p - start));
}

void append_json_number(DocumentBuffer& out, std::uint64_t value) {
  if (value < 10) {  // the dropped counts, nearly always 0
    out += static_cast<char>('0' + value);
    return;
  }
  char* at = out.reserve(20);
  out.commit(static_cast<std::size_t>(write_decimal(value, at) - at));
}
void append_json_number(DocumentBuffer& out, std::int64_t value) {
  append_with_to_chars(out, value);
}

void append_json_number(DocumentBuffer& out, double value) {
  // JSON has no literal for these, and to_chars would write words such as nan or inf.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_with_to_chars(out, value);
}

}  // namespace wakemark::span_export
