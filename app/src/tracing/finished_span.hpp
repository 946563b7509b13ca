#pragma once

// The record of one ended span, as the provider hands it to each processor.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tracing/span_context.hpp"

namespace wakemark::tracing {

// Wall-clock nanoseconds since 1970; negative before it.
using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Nanoseconds since 1970 as both exporters write them, unsigned: instants before it as 0.
[[nodiscard]] inline std::uint64_t unix_nanos(SystemTime time) noexcept {
  const auto nanos = time.time_since_epoch().count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

[[nodiscard]] inline SystemTime now() noexcept {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

using AttributeValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<bool>,
                 std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>>;

struct KeyValue {
  std::string key;
  AttributeValue value;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

enum class SpanKind { Internal, Server, Client, Producer, Consumer };

struct Status {
  enum class Code { Unset, Error, Ok };  // in rank order
  Code code = Code::Unset;
  std::string description;  // Error only

  [[nodiscard]] static Status ok() { return {Code::Ok, {}}; }
  [[nodiscard]] static Status error(std::string description) {
    return {Code::Error, std::move(description)};
  }
  friend bool operator==(const Status&, const Status&) = default;
};

struct Event {
  std::string name;
  SystemTime time{};
  std::vector<KeyValue> attributes;
  std::uint32_t dropped_attributes_count = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

struct Link {
  SpanContext context;
  std::vector<KeyValue> attributes;
  std::uint32_t dropped_attributes_count = 0;
  friend bool operator==(const Link&, const Link&) = default;
};

// Attributes in insertion order; a later key replaces an earlier one.
struct Resource {
  std::vector<KeyValue> attributes;
  std::string schema_url;
  std::uint32_t dropped_attributes_count = 0;
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct InstrumentationScope {
  std::string name;
  std::string version;
  std::string schema_url;
  friend bool operator==(const InstrumentationScope&, const InstrumentationScope&) = default;
};

struct FinishedSpan {
  SpanContext context;
  SpanId parent_span_id{};  // all zero for a root
  SpanKind kind = SpanKind::Internal;
  std::string name;
  SystemTime start_time{};
  SystemTime end_time{};
  std::vector<KeyValue> attributes;
  std::uint32_t dropped_attributes_count = 0;
  std::vector<Event> events;
  std::uint32_t dropped_events_count = 0;
  std::vector<Link> links;
  std::uint32_t dropped_links_count = 0;
  Status status;
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const InstrumentationScope> scope;
};

// An ended span is immutable and shared by every processor and exporter that handles it, so
// that ending it copies nothing.
using SharedSpan = std::shared_ptr<const FinishedSpan>;
// The spans of one export, in order.
using SpanBatch = std::vector<SharedSpan>;

[[nodiscard]] inline SharedSpan share(FinishedSpan span) {
  return std::make_shared<const FinishedSpan>(std::move(span));
}
[[nodiscard]] inline SpanBatch share_all(std::vector<FinishedSpan> spans) {
  SpanBatch batch;
  batch.reserve(spans.size());
  for (FinishedSpan& span : spans) {
    batch.push_back(share(std::move(span)));
  }
  return batch;
}

}  // namespace wakemark::tracing
