/*
 * Turns text into a form that stays on one line and cannot end the quotes around it.
 * append_escaped does the work for the three public functions: it decodes one UTF-8 sequence at a
 * time and then copies it, escapes it, or shows a single ill-formed byte in hex. The Quotes
 * argument changes only how quotes and backslashes are written.
 */
#include "base/escape.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace wakemark {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Collects the digits from the lowest up and then appends them in reverse, without leading zeros:
// 0x1b gives "1b". The do loop runs once even for 0, so that gives "0", and eight digits hold any
// 32-bit value.
void append_hex(std::string& out, std::uint32_t value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = HEX_DIGITS[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count > 0) {
    out += digits[--count];
  }
}

bool needs_escape(std::uint32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point; 0 for
// an ill-formed one.
std::size_t decode(std::string_view text, std::uint32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF8 ? 4
                                           : 0;
  if (length == 0 || length > text.size() || !is_valid_utf8(text.substr(0, length))) {
    return 0;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
  code_point = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code_point = code_point << 6 | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return length;
}

enum class Quotes { Double, ShellSingle };

// Appends `text` as it may stand between the quotes of `quotes`.
void append_escaped(std::string& out, std::string_view text, Quotes quotes) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code_point = 0;
    const std::size_t length = decode(text.substr(at), code_point);
    if (length == 0) {
      out += "\\x{";
      append_hex(out, static_cast<unsigned char>(text[at]));
      out += '}';
      // Only one byte is skipped, so a well-formed character right after a broken lead byte is
      // still decoded.
      ++at;
      continue;
    }
    if (quotes == Quotes::ShellSingle &&
        (code_point == '"' || code_point == '\\' || code_point == '\'')) {
      // Between single quotes only "'" ends the word: it is closed, escaped and opened again.
      out += code_point == '\'' ? "'\\''" : std::string(1, static_cast<char>(code_point));
      at += length;
      continue;
    }
    switch (code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (needs_escape(code_point)) {
          out += "\\u{";
          append_hex(out, code_point);
          out += '}';
        } else {
          out.append(text.substr(at, length));
        }
    }
    at += length;
  }
}

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, Quotes::Double);
  return out;
}

std::string quote_text(std::string_view text) {
  return "\"" + escape_text(text) + "\"";
}

std::string shell_quote_text(std::string_view text) {
  std::string out = "'";
  append_escaped(out, text, Quotes::ShellSingle);
  return out + "'";
}

}  // namespace wakemark
