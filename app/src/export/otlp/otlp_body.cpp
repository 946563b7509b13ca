/*
 * Turns a batch of spans into protobuf bytes with no intermediate message objects. Each field
 * function is a template over a pass, so the same code first measures with SizePass and then
 * writes with WritePass into a string allocated once at its final size. The two passes share a
 * list of nested message lengths, which works only if both runs open the same messages in the same
 * order. Encoded resources and scopes are cached for the length of one request and copied in as
 * ready bytes.
 */
#include "export/otlp/otlp_body.hpp"

#include <stdexcept>
#include <type_traits>

#include "export/otlp/proto_writer.hpp"
#include "export/otlp_span_kind.hpp"

namespace wakemark::span_export {
namespace {

using namespace proto;
using tracing::AttributeValue;
using tracing::FinishedSpan;
using tracing::KeyValue;

// The encoding runs twice over the same code: a size pass that records the length of every
// nested message in the order they open, then a write pass that reads them back in that order.
class SizePass {
 public:
  explicit SizePass(std::vector<std::size_t>& sizes) : sizes_(sizes) {}

  // Protobuf puts a message's length before its content, so the length must be known before the
  // content is written. The slot is reserved before the body runs, which keeps the list in opening
  // order although lengths become known in closing order: for A holding B and C the list is A, B,
  // C.
  template <typename Body>
  void message(std::uint32_t field, Body&& body) {
    // An index is kept, not a reference, because nested messages push to the same vector and may
    // reallocate it.
    const std::size_t slot = sizes_.size();
    sizes_.push_back(0);
    const std::size_t outer = size_;
    // Counting restarts at zero for the nested body, then the outer total resumes with the tag and
    // length added. With 10 bytes outside and a 3-byte body in field 2, the new total is 10 + 1 +
    // 1 + 3 = 15.
    size_ = 0;
    body(*this);
    sizes_[slot] = size_;
    size_ = outer + length_delimited_size(field, sizes_[slot]);
  }
  // Takes bytes already encoded elsewhere; no slot is recorded, since the length is at hand in
  // both passes.
  void encoded_message(std::uint32_t field, const std::string& bytes) {
    size_ += length_delimited_size(field, bytes.size());
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    size_ += length_delimited_size(field, bytes.size());
  }
  void varint_field(std::uint32_t field, std::uint64_t value) {
    size_ += varint_field_size(field, value);
  }
  void fixed64_field(std::uint32_t field, std::uint64_t) { size_ += fixed64_field_size(field); }
  void double_field(std::uint32_t field, double) { size_ += fixed64_field_size(field); }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  std::vector<std::size_t>& sizes_;
  std::size_t size_ = 0;
};

// Must offer the same calls as SizePass, and each must write exactly the bytes its counterpart
// counted.
class WritePass {
 public:
  WritePass(const std::vector<std::size_t>& sizes, char* out) : sizes_(sizes), out_(out) {}

  template <typename Body>
  void message(std::uint32_t field, Body&& body) {
    // The index moves on before the body runs, so a nested message finds its own length next.
    out_.message_header(field, sizes_[next_++]);
    body(*this);
  }
  void encoded_message(std::uint32_t field, const std::string& bytes) {
    out_.bytes_field(field, bytes);
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) { out_.bytes_field(field, bytes); }
  void varint_field(std::uint32_t field, std::uint64_t value) { out_.varint_field(field, value); }
  void fixed64_field(std::uint32_t field, std::uint64_t value) { out_.fixed64_field(field, value); }
  void double_field(std::uint32_t field, double value) { out_.double_field(field, value); }
  [[nodiscard]] const char* cursor() const noexcept { return out_.cursor(); }

 private:
  const std::vector<std::size_t>& sizes_;
  std::size_t next_ = 0;
  ProtoWriter out_;
};

// proto3 leaves out fields at their default value.
template <typename Pass>
void optional_text(Pass& pass, std::uint32_t field, std::string_view text) {
  if (!text.empty()) {
    pass.bytes_field(field, text);
  }
}
// Used for counts and the status code, where an absent field and zero mean the same to a reader.
template <typename Pass>
void optional_count(Pass& pass, std::uint32_t field, std::uint64_t value) {
  if (value != 0) {
    pass.varint_field(field, value);
  }
}

// The view points into the id itself, so the id must outlive its use. The bytes go out in stored
// order, with no hex conversion.
std::string_view id_bytes(const auto& id) {
  return {reinterpret_cast<const char*>(id.data()), id.size()};
}

// AnyValue: the member of its oneof is always written, even at its default, since it also
// says which kind the value is.
template <typename Pass>
void scalar_value(Pass& pass, bool value) {
  pass.varint_field(2, value ? 1 : 0);
}
// A negative number keeps its two's complement bits in the cast, so -1 takes ten varint bytes.
template <typename Pass>
void scalar_value(Pass& pass, std::int64_t value) {
  pass.varint_field(3, static_cast<std::uint64_t>(value));
}
template <typename Pass>
void scalar_value(Pass& pass, double value) {
  pass.double_field(4, value);
}
template <typename Pass>
void scalar_value(Pass& pass, const std::string& value) {
  pass.bytes_field(1, value);
}

// Writes the content of an AnyValue; the caller has already opened the message around it. Lists
// become an ArrayValue (field 5) whose items are each an AnyValue of their own. An empty list
// still writes field 5 with length 0, so it stays distinct from a value that is not set.
template <typename Pass>
void any_value_fields(Pass& pass, const AttributeValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<bool>>) {
          pass.message(5, [&](auto& array) {
            // Reading each item as a plain bool picks the bool overload of scalar_value, whatever
            // the packed vector hands out.
            for (const bool item : v) {
              array.message(1, [&](auto& any) { scalar_value(any, item); });
            }
          });
        } else if constexpr (std::is_same_v<V, std::vector<std::int64_t>> ||
                             std::is_same_v<V, std::vector<double>> ||
                             std::is_same_v<V, std::vector<std::string>>) {
          pass.message(5, [&](auto& array) {
            for (const auto& item : v) {
              array.message(1, [&](auto& any) { scalar_value(any, item); });
            }
          });
        } else {
          scalar_value(pass, v);
        }
      },
      value);
}

// Writes one KeyValue message per attribute under the given field number, in the vector's order;
// duplicate keys are not merged.
template <typename Pass>
void key_values(Pass& pass, std::uint32_t field, const std::vector<KeyValue>& attributes) {
  for (const KeyValue& attribute : attributes) {
    pass.message(field, [&](auto& kv) {
      optional_text(kv, 1, attribute.key);
      kv.message(2, [&](auto& any) { any_value_fields(any, attribute.value); });
    });
  }
}

// OTLP: unset 0, ok 1, error 2 (the tracing layer ranks them differently).
std::uint64_t otlp_status_code(tracing::Status::Code code) {
  switch (code) {
    case tracing::Status::Code::Unset:
      return 0;
    case tracing::Status::Code::Ok:
      return 1;
    case tracing::Status::Code::Error:
      return 2;
  }
  // Reached only by a value outside the three enumerators, which is then sent as unset.
  return 0;
}

template <typename Pass>
void span_fields(Pass& pass, const FinishedSpan& span) {
  pass.bytes_field(1, id_bytes(span.context.trace_id));
  pass.bytes_field(2, id_bytes(span.context.span_id));
  optional_text(pass, 3, span.context.trace_state);
  // A root span has no parent; leaving the field out says so, where eight zero bytes would be an
  // id.
  if (span.parent_span_id != tracing::INVALID_SPAN_ID) {
    pass.bytes_field(4, id_bytes(span.parent_span_id));
  }
  optional_text(pass, 5, span.name);
  pass.varint_field(6, static_cast<std::uint64_t>(otlp_span_kind(span.kind)));
  pass.fixed64_field(7, tracing::unix_nanos(span.start_time));
  pass.fixed64_field(8, tracing::unix_nanos(span.end_time));
  key_values(pass, 9, span.attributes);
  optional_count(pass, 10, span.dropped_attributes_count);
  for (const tracing::Event& event : span.events) {
    pass.message(11, [&](auto& e) {
      e.fixed64_field(1, tracing::unix_nanos(event.time));
      optional_text(e, 2, event.name);
      key_values(e, 3, event.attributes);
      optional_count(e, 4, event.dropped_attributes_count);
    });
  }
  optional_count(pass, 12, span.dropped_events_count);
  for (const tracing::Link& link : span.links) {
    pass.message(13, [&](auto& l) {
      l.bytes_field(1, id_bytes(link.context.trace_id));
      l.bytes_field(2, id_bytes(link.context.span_id));
      optional_text(l, 3, link.context.trace_state);
      key_values(l, 4, link.attributes);
      optional_count(l, 5, link.dropped_attributes_count);
    });
  }
  optional_count(pass, 14, span.dropped_links_count);
  // The status message is written even when empty: unset gives the tag and a length of 0, ok gives
  // a two-byte body. A description is sent for errors only, so text left on another code is
  // dropped.
  pass.message(15, [&](auto& status) {
    if (span.status.code == tracing::Status::Code::Error) {
      optional_text(status, 2, span.status.description);
    }
    optional_count(status, 3, otlp_status_code(span.status.code));
  });
}

template <typename Pass>
void resource_fields(Pass& pass, const tracing::Resource& resource) {
  key_values(pass, 1, resource.attributes);
  optional_count(pass, 2, resource.dropped_attributes_count);
}

template <typename Pass>
void scope_fields(Pass& pass, const tracing::InstrumentationScope& scope) {
  optional_text(pass, 1, scope.name);
  optional_text(pass, 2, scope.version);
}

// Both passes over one message, into a string of its own.
template <typename Fields>
std::string encode_alone(Fields&& fields) {
  std::vector<std::size_t> sizes;
  SizePass size_pass(sizes);
  fields(size_pass);
  std::string out(size_pass.size(), '\0');
  WritePass write_pass(sizes, out.data());
  fields(write_pass);
  // Catches a field counted one way and written another, by comparing where writing ended with the
  // measured end.
  if (write_pass.cursor() != out.data() + out.size()) {
    throw std::logic_error("the OTLP body's size pass and write pass disagree");
  }
  return out;
}

// The encoding of the last object of one kind seen, made again only for another object: the
// resource and the scope are the same for nearly every span.
template <typename T>
class LastEncoded {
 public:
  template <typename Fields>
  const std::string& of(const T* object, Fields fields) {
    // Empty bytes count as not cached; making them again costs little, and a null object comes out
    // as an empty string.
    if (object != key_ || bytes_.empty()) {
      key_ = object;
      bytes_ = object == nullptr ? std::string()
                                 : encode_alone([&](auto& pass) { fields(pass, *object); });
    }
    return bytes_;
  }

 private:
  const T* key_ = nullptr;
  std::string bytes_;
};

// One instance serves both passes of a request, so the write pass can reuse what the size pass
// left. A returned reference holds only until the next call of the same method, so callers must
// use it at once.
class SharedParts {
 public:
  const std::string& resource(const tracing::Resource* resource) {
    return resource_.of(resource, [](auto& pass, const auto& r) { resource_fields(pass, r); });
  }
  const std::string& scope(const tracing::InstrumentationScope* scope) {
    return scope_.of(scope, [](auto& pass, const auto& s) { scope_fields(pass, s); });
  }

 private:
  LastEncoded<tracing::Resource> resource_;
  LastEncoded<tracing::InstrumentationScope> scope_;
};

template <typename Pass>
void request_fields(Pass& pass, const tracing::SpanBatch& batch, SharedParts& shared) {
  for (const tracing::SharedSpan& shared_span : batch) {
    const FinishedSpan& span = *shared_span;
    pass.message(1, [&](auto& resource_spans) {
      // A span without a resource still gets this field, with length 0; the scope below is treated
      // alike.
      resource_spans.encoded_message(1, shared.resource(span.resource.get()));
      resource_spans.message(2, [&](auto& scope_spans) {
        scope_spans.encoded_message(1, shared.scope(span.scope.get()));
        scope_spans.message(2, [&](auto& s) { span_fields(s, span); });
        optional_text(scope_spans, 3,
                      span.scope ? std::string_view(span.scope->schema_url) : std::string_view());
      });
      optional_text(
          resource_spans, 3,
          span.resource ? std::string_view(span.resource->schema_url) : std::string_view());
    });
  }
}

}  // namespace

// The cache lives for this call only, while the batch keeps the cached objects' addresses valid.
// An empty batch opens no message and gives an empty body.
std::string encode_export_request(const tracing::SpanBatch& batch) {
  SharedParts shared;
  return encode_alone([&](auto& pass) { request_fields(pass, batch, shared); });
}

}  // namespace wakemark::span_export
