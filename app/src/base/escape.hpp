#pragma once

// Text from outside (a path, a URI, a setting's value, a collector's message) as a record shows
// it: on one line, and inside quotes exactly what the quotes promise. Escapes `"` and `\` with
// a backslash, line feed, carriage return and tab as \n, \r and \t, every other control
// character (C0, DEL, C1) and the bidirectional controls (U+202A-U+202E, U+2066-U+2069) as
// \u{hex}, and each byte of ill-formed UTF-8 as \x{hex}.
//   "could not open \"" + escape_text(path) + "\""      quote_text("a\nb") == R"("a\nb")"

#include <string>
#include <string_view>

namespace wakemark {

[[nodiscard]] std::string escape_text(std::string_view text);

// The escaped text between double quotes.
[[nodiscard]] std::string quote_text(std::string_view text);

// The text as a word of a command a user may paste into a POSIX shell: between single quotes,
// where nothing expands or runs, each "'" written as '\''. Quotes and backslashes stand as they
// are; control characters and ill-formed bytes are escaped as above, so the command stays on
// its line (and such a name must then be typed by hand).
[[nodiscard]] std::string shell_quote_text(std::string_view text);

}  // namespace wakemark
