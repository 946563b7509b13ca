#pragma once

// Pieces of compact JSON appended to a buffer; no tree is built.
//   append_json_string(out, "a \"quoted\" text");  // "a \"quoted\" text" with its quotes

#include <cstdint>
#include <string_view>

#include "export/console/document_buffer.hpp"

namespace wakemark::span_export {

// Quoted and escaped: \" \\ \b \f \n \r \t, other controls as \u00xx; everything else,
// U+007F and non-ASCII included, as its bytes.
void append_json_string(DocumentBuffer& out, std::string_view text);
void append_json_number(DocumentBuffer& out, std::uint64_t value);
void append_json_number(DocumentBuffer& out, std::int64_t value);
// The shortest form that reads back as the same double; NaN and infinities as null.
void append_json_number(DocumentBuffer& out, double value);

}  // namespace wakemark::span_export
