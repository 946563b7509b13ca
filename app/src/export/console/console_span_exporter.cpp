#include "export/console/console_span_exporter.hpp"

#include <mutex>

#include "export/console/decimal_digits.hpp"
#include "export/console/json_writer.hpp"
#include "export/otlp_span_kind.hpp"
#include "io/os_error.hpp"
#include "io/write_all.hpp"

namespace wakemark::span_export {
namespace {

using tracing::FinishedSpan;
using tracing::KeyValue;

constexpr long long MAX_CALENDAR_YEAR = 262143;

void append_hex(DocumentBuffer& out, const std::uint8_t* bytes, std::size_t size) {
  tracing::write_hex(bytes, size, out.reserve(2 * size));
  out.commit(2 * size);
}

// Inlined where they are called, so that each key, a literal, is copied as a known number of
// bytes rather than through a call to memcpy.
template <std::size_t N>
[[gnu::always_inline]] inline void append_id(DocumentBuffer& out, std::string_view key,
                                             const std::array<std::uint8_t, N>& id) {
  out += key;
  out += '"';
  append_hex(out, id.data(), N);
  out += '"';
}

std::uint64_t unix_nanos(tracing::SystemTime time) {
  const auto count = time.time_since_epoch().count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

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

void append_attributes(DocumentBuffer& out, const std::vector<KeyValue>& attributes) {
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

[[gnu::always_inline]] inline void append_count(DocumentBuffer& out, std::string_view key, std::uint32_t count) {
  out += key;
  append_json_number(out, std::uint64_t{count});
}

// ',"attributes":[...],"droppedAttributesCount":N', as spans, events and links end.
void append_attribute_block(DocumentBuffer& out, const std::vector<KeyValue>& attributes,
                            std::uint32_t dropped) {
  out += ',';
  append_attributes(out, attributes);
  append_count(out, ",\"droppedAttributesCount\":", dropped);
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


[[gnu::always_inline]] inline bool append_time_pair(DocumentBuffer& out, std::string_view nanos_key,
                                                    std::string_view readable_key, tracing::SystemTime time) {
  out += nanos_key;
  append_json_number(out, unix_nanos(time));
  out += readable_key;
  out += '"';
  if (!append_readable_time(out, time)) {
    return false;
  }
  out += '"';
  return true;
}

bool append_span(DocumentBuffer& out, const FinishedSpan& span) {
  append_id(out, "{\"traceId\":", span.context.trace_id);
  append_id(out, ",\"spanId\":", span.context.span_id);
  if (!span.context.trace_state.empty()) {
    out += ",\"traceState\":";
    append_json_string(out, span.context.trace_state);
  }
  append_id(out, ",\"parentSpanId\":", span.parent_span_id);
  out += ",\"name\":";
  append_json_string(out, span.name);
  out += ",\"kind\":";
  out += static_cast<char>('0' + otlp_span_kind(span.kind));
  if (!append_time_pair(out, ",\"startTimeUnixNano\":", ",\"startTime\":", span.start_time) ||
      !append_time_pair(out, ",\"endTimeUnixNano\":", ",\"endTime\":", span.end_time)) {
    return false;
  }
  append_attribute_block(out, span.attributes, span.dropped_attributes_count);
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
      append_id(out, i == 0 ? "{\"traceId\":" : ",{\"traceId\":", link.context.trace_id);
      append_id(out, ",\"spanId\":", link.context.span_id);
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

bool same_resource(const FinishedSpan& a, const FinishedSpan& b) {
  return a.resource == b.resource || (a.resource && b.resource && *a.resource == *b.resource);
}

bool same_scope(const FinishedSpan& a, const FinishedSpan& b) {
  return a.scope == b.scope || (a.scope && b.scope && *a.scope == *b.scope);
}

void append_resource(DocumentBuffer& out, const tracing::Resource* resource) {
  static const std::vector<KeyValue> NO_ATTRIBUTES;
  out += "{\"resource\":{";
  append_attributes(out, resource ? resource->attributes : NO_ATTRIBUTES);
  if (resource && resource->dropped_attributes_count != 0) {
    append_count(out, ",\"droppedAttributesCount\":", resource->dropped_attributes_count);
  }
  out += "},\"scopeSpans\":[";
}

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

void close_group(DocumentBuffer& out, const std::string* schema_url) {
  out += ']';
  if (schema_url && !schema_url->empty()) {
    out += ",\"schemaUrl\":";
    append_json_string(out, *schema_url);
  }
  out += '}';
}

}  // namespace

bool append_readable_time(DocumentBuffer& out, tracing::SystemTime time) {
  // Integer arithmetic on the clamped count (days to civil date after H. Hinnant's
  // civil_from_days): this runs twice per span and the chrono calendar types cost more.
  const std::int64_t nanos = std::max<std::int64_t>(time.time_since_epoch().count(), 0);
  const std::int64_t seconds = nanos / 1'000'000'000;
  const auto millis = static_cast<unsigned>(nanos % 1'000'000'000 / 1'000'000);
  const auto second_of_day = static_cast<unsigned>(seconds % 86'400);
  const std::int64_t z = seconds / 86'400 + 719'468;
  const std::int64_t era = z / 146'097;
  const auto day_of_era = static_cast<unsigned>(z - era * 146'097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  if (year > MAX_CALENDAR_YEAR) {
    return false;
  }
  char* text = out.reserve(23);
  // Years past 9999 keep their last four digits, as before: the calendar of the console's
  // readable times ends there.
  const auto year_digits = static_cast<unsigned>(year % 10000);
  write_two_digits(year_digits / 100, text);
  write_two_digits(year_digits % 100, text + 2);
  text[4] = '-';
  write_two_digits(month, text + 5);
  text[7] = '-';
  write_two_digits(day, text + 8);
  text[10] = ' ';
  write_two_digits(second_of_day / 3600, text + 11);
  text[13] = ':';
  write_two_digits(second_of_day / 60 % 60, text + 14);
  text[16] = ':';
  write_two_digits(second_of_day % 60, text + 17);
  text[19] = '.';
  text[20] = static_cast<char>('0' + millis / 100);
  write_two_digits(millis % 100, text + 21);
  out.commit(23);
  return true;
}

ConsoleSpanExporter::ConsoleSpanExporter(int fd) : fd_(fd) { (void)document_.reserve(4096); }

bool ConsoleSpanExporter::build_document(const tracing::SpanBatch& batch) {
  DocumentBuffer& out = document_;
  out.clear();
  // Group by resource, then by scope, keeping each group's spans in their order.
  std::vector<bool>& placed = placed_;
  placed.assign(batch.size(), false);
  out += "{\"resourceSpans\":[";
  bool first_resource = true;
  for (std::size_t r = 0; r < batch.size(); ++r) {
    if (placed[r]) {
      continue;
    }
    out += first_resource ? "" : ",";
    first_resource = false;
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
        if (placed[k] || !same_resource(*batch[r], *batch[k]) || !same_scope(*batch[s], *batch[k])) {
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
  out += "]}\n";
  return true;
}

tracing::ExportHandle ConsoleSpanExporter::export_batch(tracing::SpanBatch&& batch,
                                       tracing::ExportCallback done) {
  tracing::TraceResult result = tracing::TraceResult::success();
  try {
    if (shut_down_) {
      result = tracing::TraceResult::failure(tracing::TraceError::export_failed(CONSOLE_EXPORTER_NAME, "exporter is shut down"));
    } else if (!build_document(batch)) {
      result = tracing::TraceResult::failure(tracing::TraceError::export_failed(CONSOLE_EXPORTER_NAME, "Invalid Timestamp."));
    } else if (holding_) {
      held_.append(document_.view());
      held_done_.push_back(std::move(done));
      if (held_.size() >= HELD_OUTPUT_LIMIT) {
        write_held();
      }
      return {};
    } else {
      result = write_out(document_.view());
    }
  } catch (const std::exception& error) {
    result = tracing::TraceResult::failure(tracing::TraceError::export_failed(CONSOLE_EXPORTER_NAME, error.what()));
  }
  done(std::move(result));
  return {};  // done before it returns: nothing to abandon
}

bool ConsoleSpanExporter::hold_output() noexcept {
  holding_ = true;
  return true;
}

void ConsoleSpanExporter::write_held_output() noexcept {
  write_held();
  holding_ = false;
}

void ConsoleSpanExporter::write_held() noexcept {
  if (held_done_.empty()) {
    return;
  }
  const tracing::TraceResult result = write_out(held_);
  held_.clear();
  for (tracing::ExportCallback& done : held_done_) {
    done(result);
  }
  held_done_.clear();
}

tracing::TraceResult ConsoleSpanExporter::write_out(std::string_view lines) const {
  int error = 0;
  {
    std::lock_guard guard(io::standard_output_lock());
    error = io::write_all(fd_, lines);
  }
  return error == 0 ? tracing::TraceResult::success()
                    : tracing::TraceResult::failure(
                          tracing::TraceError::export_failed(CONSOLE_EXPORTER_NAME, io::os_error_text(error)));
}

}  // namespace wakemark::span_export
