#include "export/otlp/collector_answer.hpp"

#include <cstdint>
#include <optional>

#include "base/escape.hpp"
#include "base/utf8.hpp"
#include "export/otlp/proto_reader.hpp"
#include "http/uri.hpp"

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

// ExportTraceServiceResponse.partial_success: rejected_spans (1) and error_message (2). A
// message field met more than once is merged, as protobuf merges it.
struct PartialSuccess {
  std::int64_t rejected_spans = 0;
  std::string_view error_message;
};

std::optional<PartialSuccess> read_partial_success(std::string_view answer) {
  std::optional<PartialSuccess> found;
  proto::ProtoReader response(answer);
  while (const auto field = response.next()) {
    if (field->number != 1 || !field->is_bytes) {
      continue;
    }
    PartialSuccess& partial = found ? *found : found.emplace();
    proto::ProtoReader inner(field->bytes);
    while (const auto part = inner.next()) {
      if (part->number == 1 && part->is_varint) {
        partial.rejected_spans = static_cast<std::int64_t>(part->varint);
      } else if (part->number == 2 && part->is_bytes) {
        partial.error_message = part->bytes;
      }
    }
    if (!inner.ok()) {
      return std::nullopt;
    }
  }
  return response.ok() ? found : std::nullopt;
}

// google.rpc.Status.message (2); nothing where the answer is no readable Status.
std::optional<std::string_view> read_status_message(std::string_view answer) {
  std::string_view message;
  proto::ProtoReader status(answer);
  while (const auto field = status.next()) {
    if (field->number == 2 && field->is_bytes) {
      message = field->bytes;
    }
  }
  return status.ok() ? std::optional(message) : std::nullopt;
}

// A substring match, so parameters after the media type do no harm.
bool is_protobuf(const http::HttpResponse& response) {
  return response.content_type.find("protobuf") != std::string::npos;
}

}  // namespace

CollectorVerdict judge_collector_answer(const http::HttpResponse& response,
                                        const std::string& uri) {
  CollectorVerdict verdict;
  if (response.status >= 200 && response.status < 300) {
    std::optional<PartialSuccess> partial;
    if (response.body_cut) {
      // Delivered all the same; only what it says about rejected spans is lost.
      verdict.partial_success = "the collector's answer was too large to read (over " +
                                std::to_string(http::MAX_RESPONSE_BODY / (1024 * 1024)) +
                                " MiB), so any spans it rejected are unknown";
    } else if (!response.body.empty() && (partial = read_partial_success(response.body)) &&
               partial->rejected_spans > 0) {
      verdict.partial_success = "the collector accepted the export partly, rejecting " +
                                std::to_string(partial->rejected_spans) +
                                " spans: " + printable(partial->error_message);
    }
    return verdict;
  }
  std::string text = "the collector at " + http::uri_for_display(uri) +
                     " refused the export: HTTP status " + std::to_string(response.status);
  if (!response.reason.empty()) {
    text += " " + printable(response.reason);
  }
  std::optional<std::string_view> message;
  if (is_protobuf(response) && response.body_cut) {
    text += ": the collector's message was too large to show";
  } else if (is_protobuf(response) && (message = read_status_message(response.body)) &&
             !message->empty()) {
    text += ": " + printable(*message);
  }
  verdict.result = tracing::TraceResult::failure(tracing::TraceError::other(std::move(text)));
  return verdict;
}

}  // namespace wakemark::span_export
