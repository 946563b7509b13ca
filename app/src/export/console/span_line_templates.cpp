/*
 * Produces a span's line by overwriting the ids and times in a stored line of the same shape.
 * patch looks for a matching template and edits it in place; when it finds none, the caller builds
 * the line in full and hands it to remember, which stores it with its field offsets. This works
 * only because every overwritten field keeps its length, so patchable and same_shape rule out
 * whatever would move the text after it.
 */
#include "export/console/span_line_templates.hpp"

#include <cstring>

#include "export/console/decimal_digits.hpp"
#include "export/console/readable_time.hpp"
#include "tracing/hex_digits.hpp"

namespace wakemark::span_export {
namespace {

// Ids compared a word at a time, where std::array's comparison calls memcmp.
template <std::size_t N>
bool same_id(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) noexcept {
  // The loop reads whole 8-byte words, so an id of another size would be read past its end.
  static_assert(N % 8 == 0);
  std::uint64_t difference = 0;
  for (std::size_t i = 0; i < N; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    // Copied rather than cast, since a byte array need not be aligned for a 64-bit read.
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    difference |= x ^ y;
  }
  return difference == 0;
}

constexpr unsigned EXACT_DECIMAL_DIGITS = 8;  // write_decimal writes only its digits from here

}  // namespace

// Trace state, events and links have no offsets in VariableFields, so a span with any of them
// could not be patched correctly. A time below 10'000'000 nanoseconds has fewer than eight digits
// and is refused too.
bool SpanLineTemplates::patchable(const tracing::FinishedSpan& span, unsigned start_digits,
                                  unsigned end_digits) {
  return span.context.trace_state.empty() && span.events.empty() && span.links.empty() &&
         start_digits >= EXACT_DECIMAL_DIGITS && end_digits >= EXACT_DECIMAL_DIGITS;
}

// The digit counts belong to the shape because one digit more would shift all that follows.
// Resource and scope are compared by address, so an equal copy elsewhere counts as a new shape and
// merely costs a full build.
bool SpanLineTemplates::same_shape(const Shape& shape, const tracing::FinishedSpan& span,
                                   unsigned start_digits, unsigned end_digits) {
  // What differs most often between shapes first, the texts last.
  return shape.status.code == span.status.code && shape.start_digits == start_digits &&
         shape.end_digits == end_digits && shape.kind == span.kind &&
         shape.resource == span.resource && shape.scope == span.scope &&
         shape.dropped_attributes_count == span.dropped_attributes_count &&
         shape.dropped_events_count == span.dropped_events_count &&
         shape.dropped_links_count == span.dropped_links_count &&
         shape.status.description == span.status.description && shape.name == span.name &&
         shape.attributes == span.attributes;
}

std::optional<std::string_view> SpanLineTemplates::patch(const tracing::FinishedSpan& span) {
  const std::uint64_t start_nanos = tracing::unix_nanos(span.start_time);
  const std::uint64_t end_nanos = tracing::unix_nanos(span.end_time);
  const unsigned start_digits = decimal_length(start_nanos);
  const unsigned end_digits = decimal_length(end_nanos);
  if (!patchable(span, start_digits, end_digits)) {
    return std::nullopt;
  }
  for (std::optional<Template>& entry : templates_) {
    if (!entry || !same_shape(entry->shape, span, start_digits, end_digits)) {
      continue;
    }
    char* const line = entry->line.data();
    const VariableFields& at = entry->fields;
    // The readable times first, as they can fail; a field written before a failure is written
    // again by the next patch, which writes every field but unchanged ids.
    if (write_readable_time(span.start_time, line + at.start_time) == nullptr ||
        write_readable_time(span.end_time, line + at.end_time) == nullptr) {
      return std::nullopt;
    }
    (void)write_decimal(start_nanos, start_digits, line + at.start_nanos);
    (void)write_decimal(end_nanos, end_digits, line + at.end_nanos);
    tracing::write_hex(span.context.span_id.data(), span.context.span_id.size(), line + at.span_id);
    if (!same_id(span.context.trace_id, entry->trace_id)) {
      // The stored id must change together with the text. Otherwise a later span with the earlier
      // id would seem unchanged, and its line would keep the wrong one.
      entry->trace_id = span.context.trace_id;
      tracing::write_hex(span.context.trace_id.data(), span.context.trace_id.size(),
                         line + at.trace_id);
    }
    if (!same_id(span.parent_span_id, entry->parent_span_id)) {
      entry->parent_span_id = span.parent_span_id;
      tracing::write_hex(span.parent_span_id.data(), span.parent_span_id.size(),
                         line + at.parent_span_id);
    }
    return std::string_view(entry->line);
  }
  return std::nullopt;
}

// Does not look for an existing template of this shape, so call it only after patch found none, or
// a duplicate takes up a slot. The offsets in fields are trusted as given and must refer to this
// very line.
void SpanLineTemplates::remember(const tracing::FinishedSpan& span, std::string_view line,
                                 const VariableFields& fields) {
  const unsigned start_digits = decimal_length(tracing::unix_nanos(span.start_time));
  const unsigned end_digits = decimal_length(tracing::unix_nanos(span.end_time));
  // The same test as in patch, so no slot goes to a template that could never be used.
  if (!patchable(span, start_digits, end_digits)) {
    return;
  }
  std::optional<Template>& entry = templates_[next_replaced_];
  // Slots are filled in the order 0, 1, 2, 3 and then 0 again, so a fifth shape replaces the
  // first, however often that one was used.
  next_replaced_ = (next_replaced_ + 1) % SHAPES;
  // The new template is complete before emplace destroys the old one. The two ids stored are those
  // the line shows now, which patch relies on when it skips them.
  entry.emplace(Template{Shape{span.resource, span.scope, span.name, span.kind, span.attributes,
                               span.dropped_attributes_count, span.dropped_events_count,
                               span.dropped_links_count, span.status, start_digits, end_digits},
                         std::string(line), fields, span.context.trace_id, span.parent_span_id});
}

}  // namespace wakemark::span_export
