#pragma once

// Turns the spans of one export into one compact OTLP-JSON document and its newline, as the
// console prints it: grouped by resource, then by scope, each group's spans in their order. The
// resource's and the scope's text are kept from the last span that had them.
//   SpanJsonEncoder encoder;
//   std::optional<std::string_view> line = encoder.encode(batch);  // until the next call

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "export/console/document_buffer.hpp"
#include "tracing/finished_span.hpp"

namespace wakemark::span_export {

class SpanJsonEncoder {
 public:
  SpanJsonEncoder();

  // The batch's document and its newline, valid until the next call; nullopt for a time that
  // cannot be shown (readable_time.hpp).
  [[nodiscard]] std::optional<std::string_view> encode(const tracing::SpanBatch& batch);

 private:
  // The serialised form of the last resource or scope seen: every span of a run shares them.
  // Holding the pointer keeps the object alive, so an equal address means the same object.
  template <class T>
  class CachedText {
   public:
    std::string_view get(const std::shared_ptr<const T>& object,
                         void (*write)(DocumentBuffer&, const T*)) {
      if (object != object_ || text_.view().empty()) {
        object_ = object;
        text_.clear();
        write(text_, object.get());
      }
      return text_.view();
    }

   private:
    std::shared_ptr<const T> object_;
    DocumentBuffer text_;
  };

  // Builds the document into document_.
  [[nodiscard]] bool build_document(const tracing::SpanBatch& batch);

  DocumentBuffer document_;  // reused from call to call: no allocation per span once warm
  CachedText<tracing::Resource> resource_text_;
  CachedText<tracing::InstrumentationScope> scope_text_;
  std::vector<bool> placed_;  // which spans of the batch are written, while grouping
};

}  // namespace wakemark::span_export
