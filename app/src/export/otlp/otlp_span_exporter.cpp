#include "export/otlp/otlp_span_exporter.hpp"

#include "export/otlp/collector_answer.hpp"
#include "export/otlp/otlp_body.hpp"
#include "export/otlp/otlp_headers.hpp"
#include "http/proxy_settings.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {

std::variant<std::unique_ptr<OtlpSpanExporter>, InvalidCollectorUri> OtlpSpanExporter::build(
    const std::string& endpoint_option, const EnvLookup& env, Runtime& runtime) {
  auto uri = resolve_collector_uri(endpoint_option, env);
  if (auto* invalid = std::get_if<InvalidCollectorUri>(&uri)) {
    return std::move(*invalid);
  }
  return std::make_unique<OtlpSpanExporter>(std::get<std::string>(std::move(uri)), otlp_headers_from_env(env),
                                            std::make_shared<http::HttpClient>(http::proxy_settings_from_env(env), runtime.context()));
}

OtlpSpanExporter::OtlpSpanExporter(std::string collector_uri, std::vector<http::HttpHeader> headers,
                                   std::shared_ptr<http::HttpClient> client)
    : collector_uri_(std::move(collector_uri)), headers_(std::move(headers)), client_(std::move(client)) {}

tracing::ExportHandle OtlpSpanExporter::export_batch(tracing::SpanBatch&& batch,
                                                     tracing::ExportCallback done) {
  {
    std::lock_guard guard(lock_);
    if (shut_down_) {
      done(tracing::TraceResult::failure(tracing::TraceError::other("exporter is already shut down")));
      return {};
    }
  }
  http::HttpRequest request;
  request.url = collector_uri_;
  request.body = encode_export_request(batch);
  // Ours go everywhere; the configured ones (a content-type among them replaces ours) only to
  // the collector's own origin.
  request.headers.push_back({"content-type", PROTOBUF_CONTENT_TYPE});
  request.origin_headers = headers_;
  const http::RequestId id =
      client_->post(std::move(request), [done = std::move(done), uri = collector_uri_](http::HttpOutcome outcome) {
        if (const auto* failure = std::get_if<http::HttpFailure>(&outcome)) {
          done(tracing::TraceResult::failure(tracing::TraceError::other(failure->text)));
          return;
        }
        CollectorVerdict verdict = judge_collector_answer(std::get<http::HttpResponse>(outcome), uri);
        if (verdict.partial_success) {
          tracing::report_trace_error(*verdict.partial_success);
        }
        done(std::move(verdict.result));
      });
  return tracing::ExportHandle([abandon_through = std::weak_ptr<http::HttpClient>(client_), id] {
    if (const std::shared_ptr<http::HttpClient> client = abandon_through.lock()) {
      client->abandon(id);
    }
  });
}

void OtlpSpanExporter::shutdown() noexcept {
  std::lock_guard guard(lock_);
  shut_down_ = true;
}

}  // namespace wakemark::span_export
