#pragma once

// The last lines of a few span shapes, kept as templates: a span of the same shape as one of
// them gets its line by writing its ids and times over the template's, about a fifth of the
// line, instead of all of it. A run's session spans come in a handful of shapes (one per
// status), which differ only in those fields.
//   if (auto line = templates.patch(span)) write(*line);
//   else { build the line in full, noting where the fields went;
//          templates.remember(span, line, fields); }

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

// Where the fields that vary between spans of one shape start in a line.
struct VariableFields {
  std::size_t trace_id = 0;
  std::size_t span_id = 0;
  std::size_t parent_span_id = 0;
  std::size_t start_nanos = 0;
  std::size_t start_time = 0;
  std::size_t end_nanos = 0;
  std::size_t end_time = 0;
};

class SpanLineTemplates {
 public:
  // The line of a span alone in its export, written over the template of its shape; nothing
  // when there is no such template or the span cannot be written that way. The view is valid
  // until the next call.
  [[nodiscard]] std::optional<std::string_view> patch(const tracing::FinishedSpan& span);
  // Keeps `line`, the whole document of a span alone in its export, as its shape's template,
  // when its shape can be patched; `fields` says where its variable fields are.
  void remember(const tracing::FinishedSpan& span, std::string_view line,
                const VariableFields& fields);

  static constexpr std::size_t SHAPES = 4;

 private:
  // Everything that shapes a line apart from the variable fields. The resource and scope are
  // held, so that an equal address is the same object, as the console's cached texts assume.
  struct Shape {
    std::shared_ptr<const tracing::Resource> resource;
    std::shared_ptr<const tracing::InstrumentationScope> scope;
    std::string name;
    tracing::SpanKind kind = tracing::SpanKind::Internal;
    std::vector<tracing::KeyValue> attributes;
    std::uint32_t dropped_attributes_count = 0;
    std::uint32_t dropped_events_count = 0;
    std::uint32_t dropped_links_count = 0;
    tracing::Status status;
    unsigned start_digits = 0;  // of the nanoseconds, which vary in length
    unsigned end_digits = 0;
  };
  struct Template {
    Shape shape;
    std::string line;
    VariableFields fields;
    // The ids the line shows now: a run's spans share their trace and mostly their parent,
    // which are then left as they are.
    tracing::TraceId trace_id{};
    tracing::SpanId parent_span_id{};
  };

  // Whether a span's line has only the variable fields beyond its shape: no trace state,
  // events or links, and times of at least eight digits, which are written exactly in place.
  [[nodiscard]] static bool patchable(const tracing::FinishedSpan& span, unsigned start_digits,
                                      unsigned end_digits);
  [[nodiscard]] static bool same_shape(const Shape& shape, const tracing::FinishedSpan& span,
                                       unsigned start_digits, unsigned end_digits);

  std::array<std::optional<Template>, SHAPES> templates_;
  std::size_t next_replaced_ = 0;  // the oldest template, replaced by the next new shape
};

}  // namespace wakemark::span_export
