/*
 * Turns attribute lists and values into JSON text, appended straight to the caller's buffer.
 * append_attribute_block writes a list through append_attributes, which escapes each key and hands
 * the value to append_value. That visits the variant and picks the wrapper name from the type it
 * holds, passing vectors on to append_array_values. Nothing is kept between calls, so the order of
 * calls is the order of the text.
 */
#include "export/console/json_attributes.hpp"

#include <type_traits>

#include "export/console/json_writer.hpp"

namespace wakemark::span_export {
namespace {

// Each element gets its own typed wrapper: true and false under boolValue give
// {"arrayValue":[{"boolValue":true},{"boolValue":false}]}, and an empty vector gives
// {"arrayValue":[]}. The key goes in unescaped, so it must need no escaping.
template <class T>
void append_array_values(DocumentBuffer& out, const std::vector<T>& values, std::string_view key) {
  out += "{\"arrayValue\":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? "{\"" : ",{\"";
    out += key;
    out += "\":";
    if constexpr (std::is_same_v<T, bool>) {
      out += values[i] ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
      append_json_string(out, values[i]);
    } else {
      append_json_number(out, values[i]);
    }
    out += '}';
  }
  out += "]}";
}

}  // namespace

void append_value(DocumentBuffer& out, const tracing::AttributeValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out += v ? "{\"boolValue\":true}" : "{\"boolValue\":false}";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += "{\"intValue\":";
          append_json_number(out, v);
          out += '}';
        } else if constexpr (std::is_same_v<T, double>) {
          out += "{\"doubleValue\":";
          append_json_number(out, v);
          out += '}';
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += "{\"stringValue\":";
          append_json_string(out, v);
          out += '}';
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
          append_array_values(out, v, "boolValue");
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
          append_array_values(out, v, "intValue");
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          append_array_values(out, v, "doubleValue");
        } else {
          append_array_values(out, v, "stringValue");
        }
      },
      value);
}

void append_attributes(DocumentBuffer& out, const std::vector<tracing::KeyValue>& attributes) {
  out += "\"attributes\":[";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    out += i == 0 ? "{\"key\":" : ",{\"key\":";
    append_json_string(out, attributes[i].key);
    out += ",\"value\":";
    append_value(out, attributes[i].value);
    out += '}';
  }
  out += ']';
}

// Begins with a comma, so it must follow a member already written in the same object. The dropped
// count is written even when it is 0.
void append_attribute_block(DocumentBuffer& out, const std::vector<tracing::KeyValue>& attributes,
                            std::uint32_t dropped) {
  out += ',';
  append_attributes(out, attributes);
  append_count(out, ",\"droppedAttributesCount\":", dropped);
}

}  // namespace wakemark::span_export
