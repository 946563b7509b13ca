#pragma once

// Pipeline errors are values: returned in flush results or handed to the error reporter,
// never thrown and never fatal.
//   TraceResult result = processor.force_flush();
//   if (!result.ok()) report_trace_error(result.error().text());

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wakemark::tracing {

enum class TraceErrorKind {
  ExportFailed,    // an exporter answered with an error
  ExportTimedOut,  // an export outlived its timeout
  Other,           // anything else inside the pipeline
};

struct TraceError {
  TraceErrorKind kind = TraceErrorKind::Other;
  std::string message;
  std::string exporter_name;  // for ExportFailed

  [[nodiscard]] static TraceError export_failed(std::string exporter, std::string message);
  [[nodiscard]] static TraceError other(std::string message);
  // "Exporting timed out after N seconds", the timeout in whole seconds.
  [[nodiscard]] static TraceError export_timed_out(std::uint64_t seconds);

  // What the error reporter prints after its prefix.
  [[nodiscard]] std::string text() const;
  // The form shown between "Err(" and ")" in flush results.
  [[nodiscard]] std::string debug_form() const;
};

class [[nodiscard]] TraceResult {
 public:
  static TraceResult success() { return TraceResult(); }
  static TraceResult failure(TraceError error) { return TraceResult(std::move(error)); }

  [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
  // REQUIRES: !ok()
  [[nodiscard]] const TraceError& error() const { return *error_; }
  // "Ok(())" or "Err(...)".
  [[nodiscard]] std::string debug_form() const;

 private:
  TraceResult() = default;
  explicit TraceResult(TraceError error) : error_(std::move(error)) {}
  std::optional<TraceError> error_;
};

// "[Ok(()), Ok(())]": one result per processor, in processor order.
[[nodiscard]] std::string format_flush_results(const std::vector<TraceResult>& results);

}  // namespace wakemark::tracing
