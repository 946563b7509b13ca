/*
 * Connects the pieces of an OTLP export: build resolves the URI and headers from the settings, and
 * export_batch encodes a batch, posts it and turns the HTTP outcome into a trace result. The URI
 * and headers are fixed at construction, so exports read them without the lock; only the shutdown
 * flag is guarded. What the callback needs is copied into it, so it does not touch the exporter.
 */
#include "export/otlp/otlp_span_exporter.hpp"

#include "export/otlp/collector_answer.hpp"
#include "export/otlp/otlp_body.hpp"
#include "export/otlp/otlp_headers.hpp"
#include "http/proxy_settings.hpp"
#include "logging/log.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {

std::variant<std::unique_ptr<OtlpSpanExporter>, InvalidCollectorUri> OtlpSpanExporter::build(
    const std::string& endpoint_option, const EnvLookup& env, std::string_view version,
    Runtime& runtime) {
  // A setting that is passed over would otherwise send the spans elsewhere, or without a
  // credential, without a word.
  std::vector<std::string> passed_over;
  // Both resolvers append to the same list, so URI warnings come before header warnings.
  auto uri = resolve_collector_uri(endpoint_option, env, &passed_over);
  std::vector<http::HttpHeader> headers = otlp_headers_from_env(env, version, &passed_over);
  // Logged before the URI is checked for failure, so the operator sees the ignored variables even
  // when the build then fails.
  for (std::string& warning : passed_over) {
    logging::log(logging::Level::Warn, "wakemark", [&] { return std::move(warning); });
  }
  if (auto* invalid = std::get_if<InvalidCollectorUri>(&uri)) {
    return std::move(*invalid);
  }
  return std::make_unique<OtlpSpanExporter>(
      std::get<std::string>(std::move(uri)), std::move(headers),
      std::make_shared<http::HttpClient>(http::proxy_settings_from_env(env), runtime.context()));
}

OtlpSpanExporter::OtlpSpanExporter(std::string collector_uri, std::vector<http::HttpHeader> headers,
                                   std::shared_ptr<http::HttpClient> client)
    : collector_uri_(std::move(collector_uri)),
      headers_(std::move(headers)),
      client_(std::move(client)) {}

tracing::ExportHandle OtlpSpanExporter::export_batch(tracing::SpanBatch&& batch,
                                                     tracing::ExportCallback done) {
  {
    std::lock_guard guard(lock_);
    if (shut_down_) {
      done(tracing::TraceResult::failure(
          tracing::TraceError::other("exporter is already shut down")));
      return {};
    }
  }
  // The lock is released by now, so slow encoding does not hold up shutdown. A shutdown arriving
  // after the check above does not stop this batch.
  http::HttpRequest request;
  request.url = collector_uri_;
  request.body = encode_export_request(batch);
  // Ours go everywhere; the configured ones (a content-type among them replaces ours) only to
  // the collector's own origin.
  request.headers.push_back({"content-type", PROTOBUF_CONTENT_TYPE});
  request.origin_headers = headers_;
  // The callback captures the URI by value and not the exporter, which may be gone when the answer
  // arrives. The returned id is what the handle below uses to abandon this one request.
  const http::RequestId id = client_->post(std::move(request), [done = std::move(done),
                                                                uri = collector_uri_](
                                                                   http::HttpOutcome outcome) {
    if (const auto* failure = std::get_if<http::HttpFailure>(&outcome)) {
      // A URI the client cannot use at all (a relative one, or "localhost:4318", whose
      // scheme is "localhost") is a setting to mend.
      done(tracing::TraceResult::failure(tracing::TraceError::other(
          failure->text.starts_with("builder error") ? failure->text + "; " + COLLECTOR_URI_ADVICE
                                                     : failure->text)));
      return;
    }
    // Any HTTP answer, whatever its status, is judged here; the branch above is for requests that
    // got none.
    CollectorVerdict verdict = judge_collector_answer(std::get<http::HttpResponse>(outcome), uri);
    // Rejected spans go to the error reporter while the result stays a success, so the caller does
    // not see the export as failed.
    if (verdict.partial_success) {
      tracing::report_trace_error(*verdict.partial_success);
    }
    done(std::move(verdict.result));
  });
  // The handle may outlive the exporter; once the client is gone the lock gives null and
  // abandoning does nothing.
  return tracing::ExportHandle([abandon_through = std::weak_ptr<http::HttpClient>(client_), id] {
    if (const std::shared_ptr<http::HttpClient> client = abandon_through.lock()) {
      client->abandon(id);
    }
  });
}

// Only sets the flag and does not wait for pending requests; calling it again changes nothing.
void OtlpSpanExporter::shutdown() noexcept {
  std::lock_guard guard(lock_);
  shut_down_ = true;
}

}  // namespace wakemark::span_export
