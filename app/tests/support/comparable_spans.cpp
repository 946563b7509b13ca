/*
 * Rebuilds the console's JSON shape from protobuf spans, while console lines are parsed and only
 * lose their readable times. A received body goes through parse_otlp_body first: protobuf is read
 * directly, and JSON has its hex ids rewritten for protobuf's own JSON parser.
 * comparable_otlp_spans then walks resources, scopes and spans, using the helpers above it for
 * ids, attribute values and status. Both routes give one object per span with its resource and
 * scope copied in, in input order until sorted_by_span_id is applied.
 */
#include "support/comparable_spans.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include <google/protobuf/util/json_util.h>

namespace wakemark::testing {
namespace {

using nlohmann::json;
namespace trace = opentelemetry::proto::trace::v1;
namespace common = opentelemetry::proto::common::v1;

// Writes exactly `size` bytes as lower-case hex: a shorter id is padded with zero bytes and a
// longer one is cut. An empty parent id with size 8 therefore becomes sixteen "0" characters
// rather than an empty string.
std::string hex(const std::string& bytes, std::size_t size) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 15];
  }
  return text;
}

json value_json(const common::AnyValue& value) {
  switch (value.value_case()) {
    case common::AnyValue::kStringValue:
      return {{"stringValue", value.string_value()}};
    case common::AnyValue::kBoolValue:
      return {{"boolValue", value.bool_value()}};
    case common::AnyValue::kIntValue:
      return {{"intValue", value.int_value()}};
    case common::AnyValue::kDoubleValue:
      // JSON has no NaN or infinity, so such a value becomes null. NaN also never equals itself,
      // which would make two matching spans compare as different.
      return std::isfinite(value.double_value()) ? json{{"doubleValue", value.double_value()}}
                                                 : json{{"doubleValue", nullptr}};
    case common::AnyValue::kArrayValue: {
      json elements = json::array();
      for (const auto& element : value.array_value().values()) {
        elements.push_back(value_json(element));
      }
      return {{"arrayValue", elements}};
    }
    // Value kinds without a case above, an unset value among them, become a marker with the case
    // number, so they show up in a comparison instead of vanishing.
    default:
      return {{"unexpected value case", static_cast<int>(value.value_case())}};
  }
}

json attributes_json(const google::protobuf::RepeatedPtrField<common::KeyValue>& attributes) {
  json list = json::array();
  for (const auto& attribute : attributes) {
    list.push_back({{"key", attribute.key()}, {"value", value_json(attribute.value())}});
  }
  return list;
}

// An unset status gives an empty object, and a message is kept only for an error. The keys matter
// as much as the values, since objects with different keys compare unequal.
json status_json(const trace::Status& status) {
  switch (status.code()) {
    case trace::Status::STATUS_CODE_ERROR:
      return {{"message", status.message()}, {"code", 1}};
    case trace::Status::STATUS_CODE_OK:
      return {{"code", 2}};
    default:
      return json::object();
  }
}

json span_json(const trace::Span& span) {
  json out = {{"traceId", hex(span.trace_id(), 16)}, {"spanId", hex(span.span_id(), 8)}};
  // Trace state, events and links are left out when empty, whereas the parent id and the dropped
  // counts are written even when zero. An absent key and an empty value are different in a JSON
  // comparison, so each choice has to match the console's output.
  if (!span.trace_state().empty()) {
    out["traceState"] = span.trace_state();
  }
  out["parentSpanId"] = hex(span.parent_span_id(), 8);
  out["name"] = span.name();
  out["kind"] = static_cast<int>(span.kind());
  out["startTimeUnixNano"] = span.start_time_unix_nano();
  out["endTimeUnixNano"] = span.end_time_unix_nano();
  out["attributes"] = attributes_json(span.attributes());
  out["droppedAttributesCount"] = span.dropped_attributes_count();
  if (span.events_size() > 0) {
    json events = json::array();
    for (const auto& event : span.events()) {
      events.push_back({{"name", event.name()},
                        {"attributes", attributes_json(event.attributes())},
                        {"droppedAttributesCount", event.dropped_attributes_count()}});
    }
    out["events"] = events;
  }
  out["droppedEventsCount"] = span.dropped_events_count();
  if (span.links_size() > 0) {
    json links = json::array();
    for (const auto& link : span.links()) {
      json entry = {{"traceId", hex(link.trace_id(), 16)}, {"spanId", hex(link.span_id(), 8)}};
      if (!link.trace_state().empty()) {
        entry["traceState"] = link.trace_state();
      }
      entry["attributes"] = attributes_json(link.attributes());
      entry["droppedAttributesCount"] = link.dropped_attributes_count();
      links.push_back(entry);
    }
    out["links"] = links;
  }
  out["droppedLinksCount"] = span.dropped_links_count();
  out["status"] = status_json(span.status());
  return out;
}

// OTLP's JSON writes ids in hex; protobuf's JSON reads bytes as base64.
std::string base64_of_hex(const std::string& text) {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Takes two hex digits per byte; a single digit left over at the end is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto byte_at = [&](std::size_t at) -> std::uint32_t {
      return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
    };
    // Three bytes form one 24-bit group, read as four 6-bit digits, with missing bytes as zero and
    // "=" in place of the digits they would fill. The text "ff" gives the group 0xff0000, whose
    // digits are 63 and 48, so the result is "/w==". A 16-byte id ends in "==" and an 8-byte id in
    // "=".
    const std::uint32_t group = byte_at(i) << 16 | byte_at(i + 1) << 8 | byte_at(i + 2);
    out += ALPHABET[(group >> 18) & 63];
    out += ALPHABET[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? ALPHABET[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
  }
  return out;
}

// Rewrites the ids in place at any depth, so those inside span links are reached too. Only member
// names are matched: an attribute called "traceId" holds that text as the value of its "key"
// member and keeps its contents.
void ids_to_base64(json& node) {
  if (node.is_object()) {
    for (auto& [key, value] : node.items()) {
      if ((key == "traceId" || key == "spanId" || key == "parentSpanId") && value.is_string()) {
        value = base64_of_hex(value.get<std::string>());
      } else {
        ids_to_base64(value);
      }
    }
  } else if (node.is_array()) {
    for (auto& element : node) {
      ids_to_base64(element);
    }
  }
}

}  // namespace

std::vector<json> comparable_console_spans(const std::string& standard_output) {
  std::vector<json> spans;
  std::istringstream lines(standard_output);
  for (std::string line; std::getline(lines, line);) {
    // The match is on the exact start of the line, so a document counts only with "resourceSpans"
    // as its first key and no space before it. Other lines are skipped, but a line that matches
    // and is not valid JSON makes json::parse throw.
    if (!line.starts_with("{\"resourceSpans\"")) {
      continue;
    }
    const json document = json::parse(line);
    for (const json& resource_spans : document.at("resourceSpans")) {
      for (const json& scope_spans : resource_spans.at("scopeSpans")) {
        // Each span is taken by value because the document is const and two members are erased
        // from the copy.
        for (json span : scope_spans.at("spans")) {
          span.erase("startTime");
          span.erase("endTime");
          spans.push_back({{"resource", resource_spans.at("resource")},
                           {"scope", scope_spans.at("scope")},
                           {"span", span}});
        }
      }
    }
  }
  return spans;
}

std::vector<json> comparable_otlp_spans(
    const opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest& request) {
  std::vector<json> spans;
  for (const auto& resource_spans : request.resource_spans()) {
    json resource = {{"attributes", attributes_json(resource_spans.resource().attributes())}};
    // Unlike a span's dropped counts, the resource's count appears only when it is not zero.
    if (resource_spans.resource().dropped_attributes_count() != 0) {
      resource["droppedAttributesCount"] = resource_spans.resource().dropped_attributes_count();
    }
    for (const auto& scope_spans : resource_spans.scope_spans()) {
      json scope = json::object();
      if (!scope_spans.scope().name().empty()) {
        scope["name"] = scope_spans.scope().name();
      }
      if (!scope_spans.scope().version().empty()) {
        scope["version"] = scope_spans.scope().version();
      }
      for (const auto& span : scope_spans.spans()) {
        spans.push_back({{"resource", resource}, {"scope", scope}, {"span", span_json(span)}});
      }
    }
  }
  return spans;
}

bool parse_otlp_body(
    const std::string& content_type, const std::string& body,
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest& request) {
  if (content_type.find("json") == std::string::npos) {
    return request.ParseFromString(body);
  }
  // With exceptions turned off, malformed text comes back as a discarded value, which is reported
  // as false.
  json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) {
    return false;
  }
  // This has to come before the conversion below: hex digits are also valid base64 characters, so
  // unconverted ids could be decoded to the wrong bytes without an error.
  ids_to_base64(document);
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  return google::protobuf::util::JsonStringToMessage(document.dump(), &request, options).ok();
}

// Ids are hex of one fixed width, so comparing them as text gives the order of their bytes. Spans
// that share an id may come out in either order, as std::sort is not stable. Each element needs a
// "span" object with a "spanId" string.
std::vector<json> sorted_by_span_id(std::vector<json> spans) {
  std::sort(spans.begin(), spans.end(), [](const json& a, const json& b) {
    return a["span"]["spanId"].get<std::string>() < b["span"]["spanId"].get<std::string>();
  });
  return spans;
}

}  // namespace wakemark::testing
