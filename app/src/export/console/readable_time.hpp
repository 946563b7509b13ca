#pragma once

// The console's readable form of an instant: "2024-03-01 07:15:42.123", UTC, milliseconds
// truncated; instants before 1970 read as the epoch.
//   append_readable_time(out, span.start_time);   // false when the year cannot be shown

#include <cstddef>

#include "export/console/document_buffer.hpp"
#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

inline constexpr std::size_t READABLE_TIME_SIZE = 23;

[[nodiscard]] bool append_readable_time(DocumentBuffer& out, tracing::SystemTime time);
// The same READABLE_TIME_SIZE bytes at `text`, and nothing else; returns their end, or null,
// having written nothing, when the year cannot be shown.
[[nodiscard]] char* write_readable_time(tracing::SystemTime time, char* text) noexcept;

}  // namespace wakemark::span_export
