#pragma once

// Attributes as the console's OTLP-JSON writes them: each value in its typed wrapper
// ({"intValue":...}, {"arrayValue":[...]}), keys and strings escaped.
//   append_attribute_block(out, span.attributes, span.dropped_attributes_count);

#include <cstdint>
#include <string_view>
#include <vector>

#include "export/console/document_buffer.hpp"
#include "export/console/json_writer.hpp"
#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

// '{"intValue":5}', '{"arrayValue":[{"stringValue":"a"}]}' and so on.
void append_value(DocumentBuffer& out, const tracing::AttributeValue& value);

// '"attributes":[{"key":...,"value":...},...]'.
void append_attributes(DocumentBuffer& out, const std::vector<tracing::KeyValue>& attributes);

// `key` and then `count`: ',"droppedAttributesCount":' and 3, say.
[[gnu::always_inline]] inline void append_count(DocumentBuffer& out, std::string_view key,
                                                std::uint32_t count) {
  out += key;
  append_json_number(out, std::uint64_t{count});
}

// ',"attributes":[...],"droppedAttributesCount":N', as spans, events and links end.
void append_attribute_block(DocumentBuffer& out, const std::vector<tracing::KeyValue>& attributes,
                            std::uint32_t dropped);

}  // namespace wakemark::span_export
