#pragma once

// Prints each export call as one compact JSON document and a newline on standard output
// (or another descriptor, in tests). The document is handed to the kernel in one piece under
// the standard-output lock, so it never interleaves with a diagnostic line.
//   ConsoleSpanExporter exporter;            // fd 1
//   exporter.export_batch({span}, done);     // done(success) once the line is written

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/console/document_buffer.hpp"
#include "export/console/span_line_templates.hpp"
#include "tracing/span_exporter.hpp"

namespace wakemark::span_export {

inline constexpr const char* CONSOLE_EXPORTER_NAME = "console";

class ConsoleSpanExporter final : public tracing::SpanExporter {
 public:
  explicit ConsoleSpanExporter(int fd = STDOUT_FILENO);

  tracing::ExportHandle export_batch(tracing::SpanBatch&& batch, tracing::ExportCallback done) override;
  void shutdown() noexcept override { shut_down_ = true; }
  // While holding, whole documents gather and go out together, in one write of up to about
  // HELD_OUTPUT_LIMIT bytes; a failed write fails only the exports whose lines it held.
  bool hold_output() noexcept override;
  void write_held_output() noexcept override;

  static constexpr std::size_t HELD_OUTPUT_LIMIT = 64 * 1024;

 private:
  // The serialised form of the last resource or scope seen: every span of a run shares them.
  // Holding the pointer keeps the object alive, so an equal address means the same object.
  template <class T>
  class CachedText {
   public:
    std::string_view get(const std::shared_ptr<const T>& object, void (*write)(DocumentBuffer&, const T*)) {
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

  // Points document_view_ at the batch's document and its newline, from a line template when
  // there is one; false for an unrepresentable time.
  [[nodiscard]] bool make_document(const tracing::SpanBatch& batch);
  // Builds it in full into document_; `fields` says where the last span's variable fields went.
  [[nodiscard]] bool build_document(const tracing::SpanBatch& batch, VariableFields& fields);

  // Writes the held lines and completes their exports: those whose line went out whole succeed.
  void write_held() noexcept;
  // Writes whole lines under the standard-output lock; returns the errno of a failed write (0:
  // none) and sets `written` to the bytes of `lines` that went out.
  [[nodiscard]] int write_lines(std::string_view lines, std::size_t& written) noexcept;

  int fd_;
  bool shut_down_ = false;
  bool holding_ = false;
  std::string held_;                              // whole lines, in order
  std::vector<tracing::ExportCallback> held_done_;  // one per export whose line is in held_
  std::vector<std::size_t> held_ends_;             // where each of those lines ends in held_
  DocumentBuffer document_;  // reused from call to call: no allocation per span once warm
  std::string_view document_view_;  // the document of the current export, in document_ or a template
  SpanLineTemplates line_templates_;
  CachedText<tracing::Resource> resource_text_;
  CachedText<tracing::InstrumentationScope> scope_text_;
  std::vector<bool> placed_;  // which spans of the batch are written, while grouping
};

}  // namespace wakemark::span_export
