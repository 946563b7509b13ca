#include "export/otlp/collector_answer.hpp"

#include "google/rpc/status.pb.h"
#include "http/uri.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "utf8.hpp"

namespace wakemark::span_export {
namespace {

// C1 controls (U+0080-U+009F) and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069), by the length of their UTF-8 form at `at`; 0 for others.
std::size_t control_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) {
    return 2;
  }
  if (byte(0) == 0xE2 && ((byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||
                          (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9))) {
    return 3;
  }
  return 0;
}

// Text from the network goes to a terminal: valid UTF-8, bounded, and every control
// character (C0, DEL, C1) and bidirectional control replaced by a space.
std::string printable(std::string_view text) {
  const std::string cut = to_utf8_lossy(text.substr(0, MAX_COLLECTOR_MESSAGE));
  std::string shown;
  shown.reserve(cut.size() + 3);
  for (std::size_t at = 0; at < cut.size();) {
    const auto byte = static_cast<unsigned char>(cut[at]);
    if (byte < 32 || byte == 127) {
      shown += ' ';
      ++at;
    } else if (const std::size_t length = control_length(cut, at); length > 0) {
      shown += ' ';
      at += length;
    } else {
      shown += cut[at++];
    }
  }
  if (text.size() > MAX_COLLECTOR_MESSAGE) {
    shown += "...";
  }
  return shown;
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
