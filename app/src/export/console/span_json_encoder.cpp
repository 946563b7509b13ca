/*
 * Builds the console's JSON document for a batch of spans in a buffer that is reused from call to
 * call. encode runs build_document, which groups the spans by resource and scope, opens each group
 * with cached text, writes its spans with append_span and ends it with close_group. Inside a span,
 * RoomWriter handles the runs of bounded size, while texts of unknown length go through the
 * buffer's own appends. A time that cannot be shown stops the build at once, and encode then
 * returns no view of the partial document.
 */
#include "export/console/span_json_encoder.hpp"

#include "export/console/decimal_digits.hpp"
#include "export/console/json_attributes.hpp"
#include "export/console/json_writer.hpp"
#include "export/console/readable_time.hpp"
#include "export/otlp_span_kind.hpp"
#include "tracing/hex_digits.hpp"

namespace wakemark::span_export {
namespace {

using tracing::FinishedSpan;
using tracing::KeyValue;

// Every fixed run of pieces below fits in this much room.
constexpr std::size_t PIECES_ROOM = 256;

// Each byte becomes two characters, so a 16-byte id moves the position by 32. write_hex gets a
// bare pointer, and the room must already be reserved.
template <std::size_t N>
[[gnu::always_inline]] inline void put_hex(RoomWriter& out, const std::array<std::uint8_t, N>& id) {
  tracing::write_hex(id.data(), N, out.at());
  out.advance_to(out.at() + 2 * N);
}

void append_status(DocumentBuffer& out, const tracing::Status& status) {
  switch (status.code) {
    case tracing::Status::Code::Unset:
      out += "\"status\":{}";
      return;
    case tracing::Status::Code::Error:
      out += "\"status\":{\"message\":";
      append_json_string(out, status.description);
      out += ",\"code\":1}";
      return;
    case tracing::Status::Code::Ok:
      out += "\"status\":{\"code\":2}";
      return;
  }
}

// The nanoseconds and the readable time of one instant; false when its year is too large.
template <std::size_t N, std::size_t M>
[[gnu::always_inline]] inline bool put_time_pair(RoomWriter& out, const char (&nanos_key)[N],
                                                 const char (&readable_key)[M],
                                                 tracing::SystemTime time) {
  // write_decimal may use 20 bytes whatever the value, so the room left must cover that and not
  // just the digits expected.
  out.put(nanos_key);
  out.advance_to(write_decimal(tracing::unix_nanos(time), out.at()));
  out.put(readable_key);
  out.put('"');
  char* const end = write_readable_time(time, out.at());
  if (end == nullptr) {
    return false;
  }
  out.advance_to(end);
  out.put('"');
  return true;
}

bool append_span(DocumentBuffer& out, const FinishedSpan& span) {
  {
    // The braces matter: a RoomWriter commits only when it ends, and it points into the buffer's
    // storage. Appending to out while one is alive would write over its bytes, and growing the
    // buffer would leave its pointer dangling.
    RoomWriter ids(out, PIECES_ROOM);
    ids.put("{\"traceId\":\"");
    put_hex(ids, span.context.trace_id);
    ids.put("\",\"spanId\":\"");
    put_hex(ids, span.context.span_id);
    ids.put('"');
  }
  if (!span.context.trace_state.empty()) {
    out += ",\"traceState\":";
    append_json_string(out, span.context.trace_state);
  }
  {
    RoomWriter parent(out, PIECES_ROOM);
    parent.put(",\"parentSpanId\":\"");
    put_hex(parent, span.parent_span_id);
    parent.put("\",\"name\":");
  }
  append_json_string(out, span.name);
  {
    // At most 163 of the 256 bytes are used: 9 for the kind, 79 for the start and 75 for the end,
    // counting 20 digits for each nanosecond value.
    RoomWriter times(out, PIECES_ROOM);
    times.put(",\"kind\":");
    // One character is written, so otlp_span_kind has to stay below 10.
    times.put(static_cast<char>('0' + otlp_span_kind(span.kind)));
    if (!put_time_pair(times, ",\"startTimeUnixNano\":", ",\"startTime\":", span.start_time) ||
        !put_time_pair(times, ",\"endTimeUnixNano\":", ",\"endTime\":", span.end_time)) {
      // The writer still commits its partial text on this return. That does no harm, since encode
      // discards the document and the next build clears it.
      return false;
    }
  }
  append_attribute_block(out, span.attributes, span.dropped_attributes_count);
  // An empty list is left out altogether, while the dropped count after it is always written.
  if (!span.events.empty()) {
    out += ",\"events\":[";
    for (std::size_t i = 0; i < span.events.size(); ++i) {
      const tracing::Event& event = span.events[i];
      out += i == 0 ? "{\"name\":" : ",{\"name\":";
      append_json_string(out, event.name);
      append_attribute_block(out, event.attributes, event.dropped_attributes_count);
      out += '}';
    }
    out += ']';
  }
  append_count(out, ",\"droppedEventsCount\":", span.dropped_events_count);
  if (!span.links.empty()) {
    out += ",\"links\":[";
    for (std::size_t i = 0; i < span.links.size(); ++i) {
      const tracing::Link& link = span.links[i];
      {
        RoomWriter ids(out, PIECES_ROOM);
        // Two separate calls, because a conditional between literals of different lengths yields a
        // pointer, and put needs the array to know its size.
        if (i == 0) {
          ids.put("{\"traceId\":\"");
        } else {
          ids.put(",{\"traceId\":\"");
        }
        put_hex(ids, link.context.trace_id);
        ids.put("\",\"spanId\":\"");
        put_hex(ids, link.context.span_id);
        ids.put('"');
      }
      if (!link.context.trace_state.empty()) {
        out += ",\"traceState\":";
        append_json_string(out, link.context.trace_state);
      }
      append_attribute_block(out, link.attributes, link.dropped_attributes_count);
      out += '}';
    }
    out += ']';
  }
  append_count(out, ",\"droppedLinksCount\":", span.dropped_links_count);
  out += ',';
  append_status(out, span.status);
  out += '}';
  return true;
}

// Shared pointers are compared first, which settles the usual case cheaply. Separate objects with
// equal contents also match, and a null resource matches only another null.
bool same_resource(const FinishedSpan& a, const FinishedSpan& b) {
  return a.resource == b.resource || (a.resource && b.resource && *a.resource == *b.resource);
}

bool same_scope(const FinishedSpan& a, const FinishedSpan& b) {
  return a.scope == b.scope || (a.scope && b.scope && *a.scope == *b.scope);
}

// Leaves the scopeSpans array open for the groups that follow; close_group ends it. A null
// resource gives an empty attribute list, and unlike in a span, a dropped count of 0 is left out.
void append_resource(DocumentBuffer& out, const tracing::Resource* resource) {
  static const std::vector<KeyValue> NO_ATTRIBUTES;
  out += "{\"resource\":{";
  append_attributes(out, resource ? resource->attributes : NO_ATTRIBUTES);
  if (resource && resource->dropped_attributes_count != 0) {
    append_count(out, ",\"droppedAttributesCount\":", resource->dropped_attributes_count);
  }
  out += "},\"scopeSpans\":[";
}

// Leaves the spans array open for close_group. A null scope, or one with neither name nor version,
// gives "scope":{}, and the version takes a comma only when a name precedes it.
void append_scope(DocumentBuffer& out, const tracing::InstrumentationScope* scope) {
  out += "{\"scope\":{";
  bool first = true;
  if (scope && !scope->name.empty()) {
    out += "\"name\":";
    append_json_string(out, scope->name);
    first = false;
  }
  if (scope && !scope->version.empty()) {
    out += first ? "\"version\":" : ",\"version\":";
    append_json_string(out, scope->version);
  }
  out += "},\"spans\":[";
}

// Serves both levels: it ends the spans array of a scope or the scopeSpans array of a resource,
// then the object around it. The schema URL is a member of that object, so it must come between
// the two brackets.
void close_group(DocumentBuffer& out, const std::string* schema_url) {
  out += ']';
  if (schema_url && !schema_url->empty()) {
    out += ",\"schemaUrl\":";
    append_json_string(out, *schema_url);
  }
  out += '}';
}

}  // namespace

// Reserving without a commit only allocates: the storage becomes 4096 + 256 = 4352 bytes while the
// document stays empty.
SpanJsonEncoder::SpanJsonEncoder() {
  (void)document_.reserve(4096);
}

bool SpanJsonEncoder::build_document(const tracing::SpanBatch& batch) {
  DocumentBuffer& out = document_;
  out.clear();
  // Group by resource, then by scope, keeping each group's spans in their order.
  std::vector<bool>& placed = placed_;
  placed.assign(batch.size(), false);
  out += "{\"resourceSpans\":[";
  bool first_resource = true;
  // Each pass starts at the first span not yet placed, which opens a group; the inner loops
  // collect its fellows from there on, as everything earlier is placed. With resource/scope pairs
  // A/x, B/x, A/y, A/x, the first pass writes spans 0 and 3, then 2, and the second writes 1.
  for (std::size_t r = 0; r < batch.size(); ++r) {
    if (placed[r]) {
      continue;
    }
    out += first_resource ? "" : ",";
    first_resource = false;
    // When equal resources are separate objects, the group shows the text of its first span's
    // object.
    out += resource_text_.get(batch[r]->resource, append_resource);
    bool first_scope = true;
    for (std::size_t s = r; s < batch.size(); ++s) {
      if (placed[s] || !same_resource(*batch[r], *batch[s])) {
        continue;
      }
      out += first_scope ? "" : ",";
      first_scope = false;
      out += scope_text_.get(batch[s]->scope, append_scope);
      bool first_span = true;
      for (std::size_t k = s; k < batch.size(); ++k) {
        if (placed[k] || !same_resource(*batch[r], *batch[k]) ||
            !same_scope(*batch[s], *batch[k])) {
          continue;
        }
        out += first_span ? "" : ",";
        first_span = false;
        placed[k] = true;
        if (!append_span(out, *batch[k])) {
          return false;
        }
      }
      close_group(out, batch[s]->scope ? &batch[s]->scope->schema_url : nullptr);
    }
    close_group(out, batch[r]->resource ? &batch[r]->resource->schema_url : nullptr);
  }
  // An empty batch still gives a whole document, {"resourceSpans":[]} and the newline.
  out += "]}\n";
  return true;
}

std::optional<std::string_view> SpanJsonEncoder::encode(const tracing::SpanBatch& batch) {
  if (!build_document(batch)) {
    return std::nullopt;
  }
  return document_.view();
}

}  // namespace wakemark::span_export
