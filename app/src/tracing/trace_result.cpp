/*
 * Makes the pipeline's error values and turns them into text. text() is the sentence for a reader,
 * debug_form() the nested form of flush results, where a TraceResult wraps its error's form and
 * format_flush_results joins the results of a whole list.
 */
#include "tracing/trace_result.hpp"

#include "base/escape.hpp"

namespace wakemark::tracing {
namespace {}  // namespace

TraceError TraceError::export_failed(std::string exporter, std::string message) {
  return TraceError{TraceErrorKind::ExportFailed, std::move(message), std::move(exporter)};
}

TraceError TraceError::export_timed_out(std::uint64_t seconds) {
  return TraceError{TraceErrorKind::ExportTimedOut,
                    "Exporting timed out after " + std::to_string(seconds) + " seconds",
                    {}};
}

TraceError TraceError::other(std::string message) {
  return TraceError{TraceErrorKind::Other, std::move(message), {}};
}

std::string TraceError::text() const {
  switch (kind) {
    case TraceErrorKind::ExportFailed:
      // The exporter's name is joined in here and not at creation, so message stays the bare
      // error.
      return "Exporter " + exporter_name + " encountered the following error(s): " + message;
    case TraceErrorKind::ExportTimedOut:
    case TraceErrorKind::Other:
      break;
  }
  return message;
}

std::string TraceError::debug_form() const {
  switch (kind) {
    case TraceErrorKind::ExportFailed:
      // Quotes text() rather than message, so the exporter's name is kept in this form too.
      return "ExportFailed(" + quote_text(text()) + ")";
    case TraceErrorKind::ExportTimedOut:
      return "ExportTimedOut(" + quote_text(message) + ")";
    case TraceErrorKind::Other:
      // Without a default label the compiler can point out an enumerator that is not handled; the
      // return below covers this one.
      break;
  }
  return "Other(" + quote_text(message) + ")";
}

std::string TraceResult::debug_form() const {
  return ok() ? "Ok(())" : "Err(" + error_->debug_form() + ")";
}

std::string format_flush_results(const std::vector<TraceResult>& results) {
  std::string out = "[";
  for (std::size_t i = 0; i < results.size(); ++i) {
    // An empty list gives "[]", two successes give "[Ok(()), Ok(())]".
    out += (i == 0 ? "" : ", ") + results[i].debug_form();
  }
  return out + "]";
}

}  // namespace wakemark::tracing
