#include "export/console/console_span_exporter.hpp"

#include <mutex>

#include "io/os_error.hpp"
#include "io/write_all.hpp"

namespace wakemark::span_export {
namespace {

tracing::TraceResult write_result(int error) {
  return error == 0 ? tracing::TraceResult::success()
                    : tracing::TraceResult::failure(tracing::TraceError::export_failed(
                          CONSOLE_EXPORTER_NAME, io::os_error_text(error)));
}

}  // namespace

// Inlined into the export, as a plain write would be: this runs per span.
[[gnu::always_inline]] inline int ConsoleSpanExporter::write_lines(std::string_view lines,
                                                                   std::size_t& written) noexcept {
  return io::write_lines(fd_, lines, &written);
}

ConsoleSpanExporter::ConsoleSpanExporter(int fd) : fd_(fd) {}

tracing::ExportHandle ConsoleSpanExporter::export_batch(tracing::SpanBatch&& batch,
                                                        tracing::ExportCallback done) {
  bool held = false;
  // All of it in this one function, the result made where it is returned: each return above the
  // write is one that the kernel's calls during the write leave mispredicted. This runs per span.
  tracing::TraceResult result = [&] {
    const auto failure = [](std::string message) {
      return tracing::TraceResult::failure(
          tracing::TraceError::export_failed(CONSOLE_EXPORTER_NAME, std::move(message)));
    };
    try {
      if (shut_down_) {
        return failure("exporter is shut down");
      }
      const std::optional<std::string_view> document = encoder_.encode(batch);
      if (!document) {
        return failure("Invalid Timestamp.");
      }
      if (!holding_) {
        std::size_t written = 0;
        return write_result(write_lines(*document, written));
      }
      held_.append(*document);
      held_done_.push_back(std::move(done));
      held_ends_.push_back(held_.size());
      held = true;
      if (held_.size() >= HELD_OUTPUT_LIMIT) {
        write_held();
      }
      return tracing::TraceResult::success();
    } catch (const std::exception& error) {
      return failure(error.what());
    }
  }();
  if (!held) {
    done(std::move(result));
  }
  return {};  // done before it returns, or held: nothing to abandon
}

bool ConsoleSpanExporter::hold_output() noexcept {
  holding_ = true;
  return true;
}

// Sends what has gathered and then returns to writing each export directly. With nothing held it
// only switches the mode.
void ConsoleSpanExporter::write_held_output() noexcept {
  write_held();
  holding_ = false;
}

// The ends are running totals, so comparing each with `written` tells which lines went out whole.
// Lines of 100, 50 and 200 bytes end at 100, 150 and 350; if the write fails after 180 bytes, the
// first two exports succeed and the third gets the error. Failed lines are dropped with the rest
// and not retried.
void ConsoleSpanExporter::write_held() noexcept {
  if (held_done_.empty()) {
    return;
  }
  std::size_t written = 0;
  const int error = write_lines(held_, written);
  held_.clear();
  for (std::size_t i = 0; i < held_done_.size(); ++i) {
    held_done_[i](held_ends_[i] <= written ? tracing::TraceResult::success() : write_result(error));
  }
  held_done_.clear();
  held_ends_.clear();
}

}  // namespace wakemark::span_export
