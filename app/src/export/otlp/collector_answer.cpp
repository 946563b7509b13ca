#include "export/otlp/collector_answer.hpp"

#include "google/rpc/status.pb.h"
#include "http/uri.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "utf8.hpp"

namespace wakemark::span_export {
namespace {

// Text from the network goes to a terminal: valid UTF-8, no control characters, bounded.
std::string printable(std::string_view text) {
  std::string cut = to_utf8_lossy(text.substr(0, MAX_COLLECTOR_MESSAGE));
  for (char& c : cut) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      c = ' ';
    }
  }
  if (text.size() > MAX_COLLECTOR_MESSAGE) {
    cut += "...";
  }
  return cut;
}

bool is_protobuf(const http::HttpResponse& response) {
  return response.content_type.find("protobuf") != std::string::npos;
}

}  // namespace

CollectorVerdict judge_collector_answer(const http::HttpResponse& response, const std::string& uri) {
  CollectorVerdict verdict;
  if (response.status >= 200 && response.status < 300) {
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceResponse answer;
    if (!response.body.empty() && answer.ParseFromString(response.body) && answer.has_partial_success() &&
        answer.partial_success().rejected_spans() > 0) {
      verdict.partial_success = "the collector accepted the export partly, rejecting " +
                                std::to_string(answer.partial_success().rejected_spans()) +
                                " spans: " + printable(answer.partial_success().error_message());
    }
    return verdict;
  }
  std::string text = "the collector at " + http::uri_for_display(uri) + " refused the export: HTTP status " +
                     std::to_string(response.status);
  if (!response.reason.empty()) {
    text += " " + printable(response.reason);
  }
  google::rpc::Status status;
  if (is_protobuf(response) && status.ParseFromString(response.body) && !status.message().empty()) {
    text += ": " + printable(status.message());
  }
  verdict.result = tracing::TraceResult::failure(tracing::TraceError::other(std::move(text)));
  return verdict;
}

}  // namespace wakemark::span_export
