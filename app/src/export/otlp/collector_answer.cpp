/*
 * Turns the collector's HTTP response into a verdict. A 2xx status keeps the default success, with
 * a note if spans were rejected or the answer was cut short; any other status becomes a failure
 * whose text is built up from the address, status, reason and message. Text sent by the collector
 * goes through printable() before it is quoted.
 */
#include "export/otlp/collector_answer.hpp"

#include "escape.hpp"
#include "google/rpc/status.pb.h"
#include "http/uri.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "utf8.hpp"

namespace wakemark::span_export {
namespace {

// Text from the network goes to a terminal and the journal: bounded, valid UTF-8, and escaped
// like any other text from outside, so that it stays on its line.
std::string printable(std::string_view text) {
  // The limit counts raw bytes, so the cut can split a UTF-8 character; it therefore comes before
  // the conversion, which deals with the broken end.
  std::string shown = escape_text(to_utf8_lossy(text.substr(0, MAX_COLLECTOR_MESSAGE)));
  if (text.size() > MAX_COLLECTOR_MESSAGE) {
    shown += "...";
  }
  return shown;
}

// A substring match, so parameters after the media type do no harm.
bool is_protobuf(const http::HttpResponse& response) {
  return response.content_type.find("protobuf") != std::string::npos;
}

}  // namespace

CollectorVerdict judge_collector_answer(const http::HttpResponse& response, const std::string& uri) {
  CollectorVerdict verdict;
  if (response.status >= 200 && response.status < 300) {
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceResponse answer;
    if (response.body_cut) {
      // Delivered all the same; only what it says about rejected spans is lost.
      verdict.partial_success = "the collector's answer was too large to read (over " +
                                std::to_string(http::MAX_RESPONSE_BODY / (1024 * 1024)) +
                                " MiB), so any spans it rejected are unknown";
    } else if (!response.body.empty() && answer.ParseFromString(response.body) && answer.has_partial_success() &&
        answer.partial_success().rejected_spans() > 0) {
      verdict.partial_success = "the collector accepted the export partly, rejecting " +
                                std::to_string(answer.partial_success().rejected_spans()) +
                                " spans: " + printable(answer.partial_success().error_message());
    }
    // An empty or unparsable body, or one with no rejected spans, arrives here as plain success
    // with no note.
    return verdict;
  }
  std::string text = "the collector at " + http::uri_for_display(uri) + " refused the export: HTTP status " +
                     std::to_string(response.status);
  if (!response.reason.empty()) {
    text += " " + printable(response.reason);
  }
  google::rpc::Status status;
  // A cut body is not parsed, as its message may be incomplete. With another content type, such as
  // a proxy's HTML page, the text ends after the status and reason.
  if (is_protobuf(response) && response.body_cut) {
    text += ": the collector's message was too large to show";
  } else if (is_protobuf(response) && status.ParseFromString(response.body) && !status.message().empty()) {
    text += ": " + printable(status.message());
  }
  verdict.result = tracing::TraceResult::failure(tracing::TraceError::other(std::move(text)));
  return verdict;
}

}  // namespace wakemark::span_export
