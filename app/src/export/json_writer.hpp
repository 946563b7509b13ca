#pragma once

// Pieces of compact JSON appended to a buffer; no tree is built.
//   append_json_string(out, "a \"quoted\" text");  // "a \"quoted\" text" with its quotes

#include <cstdint>
#include <string>
#include <string_view>

namespace wakemark::span_export {

// Quoted and escaped: \" \\ \b \f \n \r \t, other controls as \u00xx; everything else,
// U+007F and non-ASCII included, as its bytes.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, std::int64_t value);
// The shortest form that reads back as the same double; NaN and infinities as null.
void append_json_number(std::string& out, double value);

}  // namespace wakemark::span_export
