#pragma once

// Prints each export call as one compact JSON document (SpanJsonEncoder) and a newline on
// standard output (or another descriptor, in tests). The document is handed to the kernel in one
// piece under the standard-output lock, so it never interleaves with a diagnostic line.
//   ConsoleSpanExporter exporter;            // fd 1
//   exporter.export_batch({span}, done);     // done(success) once the line is written

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/console/span_json_encoder.hpp"
#include "tracing/span_exporter.hpp"

namespace wakemark::span_export {

inline constexpr const char* CONSOLE_EXPORTER_NAME = "console";

class ConsoleSpanExporter final : public tracing::SpanExporter {
 public:
  explicit ConsoleSpanExporter(int fd = STDOUT_FILENO);

  tracing::ExportHandle export_batch(tracing::SpanBatch&& batch,
                                     tracing::ExportCallback done) override;
  void shutdown() noexcept override { shut_down_ = true; }
  // While holding, whole documents gather and go out together, in one write of up to about
  // HELD_OUTPUT_LIMIT bytes; a failed write fails only the exports whose lines it held.
  bool hold_output() noexcept override;
  void write_held_output() noexcept override;

  static constexpr std::size_t HELD_OUTPUT_LIMIT = 64 * 1024;

 private:
  // Writes the held lines and completes their exports: those whose line went out whole succeed.
  void write_held() noexcept;
  // Writes whole lines under the standard-output lock; returns the errno of a failed write (0:
  // none) and sets `written` to the bytes of `lines` that went out.
  [[nodiscard]] int write_lines(std::string_view lines, std::size_t& written) noexcept;

  int fd_;
  bool shut_down_ = false;
  bool holding_ = false;
  std::string held_;                                // whole lines, in order
  std::vector<tracing::ExportCallback> held_done_;  // one per export whose line is in held_
  std::vector<std::size_t> held_ends_;              // where each of those lines ends in held_
  SpanJsonEncoder encoder_;
};

}  // namespace wakemark::span_export
