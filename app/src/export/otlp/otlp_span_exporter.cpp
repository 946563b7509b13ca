#include "export/otlp/otlp_span_exporter.hpp"

#include "export/otlp/collector_answer.hpp"
#include "export/otlp/otlp_body.hpp"
#include "export/otlp/otlp_headers.hpp"
#include "http/proxy_settings.hpp"
#include "tracing/error_reporter.hpp"

namespace wakemark::span_export {

std::variant<std::unique_ptr<OtlpSpanExporter>, InvalidCollectorUri> OtlpSpanExporter::build(
    const std::string& endpoint_option, const EnvLookup& env) {
  auto uri = resolve_collector_uri(endpoint_option, env);
  if (auto* invalid = std::get_if<InvalidCollectorUri>(&uri)) {
    return std::move(*invalid);
  }
  return std::make_unique<OtlpSpanExporter>(std::get<std::string>(std::move(uri)), otlp_headers_from_env(env),
                                            std::make_shared<http::HttpClient>(http::proxy_settings_from_env(env)));
}

OtlpSpanExporter::OtlpSpanExporter(std::string collector_uri, std::vector<http::HttpHeader> headers,
                                   std::shared_ptr<http::HttpClient> client)
    : collector_uri_(std::move(collector_uri)), headers_(std::move(headers)), client_(std::move(client)) {}

tracing::ExportHandle OtlpSpanExporter::export_batch(std::vector<tracing::FinishedSpan> batch,
                                                     tracing::ExportCallback done) {
  std::shared_ptr<http::HttpClient> client;
  {
    std::lock_guard guard(lock_);
    client = client_;
  }
  if (!client) {
    done(tracing::TraceResult::failure(tracing::TraceError::other("exporter is already shut down")));
    return {};
  }
  http::HttpRequest request;
  request.url = collector_uri_;
  request.body = encode_export_request(batch);
  request.headers.push_back({"content-type", PROTOBUF_CONTENT_TYPE});
  for (const http::HttpHeader& header : headers_) {
    set_header(request.headers, header);  // a configured content-type replaces ours
  }
  const std::weak_ptr<http::HttpClient> abandon_through = client;
  http::HttpClient& sender = *client;
  // The callback holds the client until the answer is in, so a shutdown meanwhile lets the
  // request finish.
  const http::RequestId id = sender.post(
      std::move(request), [done = std::move(done), uri = collector_uri_, client = std::move(client)](
                              http::HttpOutcome outcome) mutable {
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
  return tracing::ExportHandle([abandon_through, id] {
    if (const std::shared_ptr<http::HttpClient> owner = abandon_through.lock()) {
      owner->abandon(id);
    }
  });
}

void OtlpSpanExporter::shutdown() noexcept {
  std::shared_ptr<http::HttpClient> released;
  {
    std::lock_guard guard(lock_);
    released = std::move(client_);
  }
  // The client ends here unless an export still holds it.
}

}  // namespace wakemark::span_export
