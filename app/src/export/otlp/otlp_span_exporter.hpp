#pragma once

// Sends batches of ended spans to an OpenTelemetry collector: one OTLP/HTTP POST with a binary
// protobuf body per batch, no retry.
//   auto built = OtlpSpanExporter::build(cli.otlp_endpoint, process_environment(),
//                                        CrateInfo::get().version, runtime);
//   if (auto* error = std::get_if<InvalidCollectorUri>(&built)) ...   // set-up fails
//   exporter->export_batch(std::move(batch), done);   // done(result) on the runtime

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/environment.hpp"
#include "export/otlp/collector_uri.hpp"
#include "http/http_client.hpp"
#include "runtime/runtime.hpp"
#include "tracing/span_exporter.hpp"

namespace wakemark::span_export {

inline constexpr const char* PROTOBUF_CONTENT_TYPE = "application/x-protobuf";

class OtlpSpanExporter final : public tracing::SpanExporter {
 public:
  [[nodiscard]] static std::variant<std::unique_ptr<OtlpSpanExporter>, InvalidCollectorUri> build(
      const std::string& endpoint_option, const EnvLookup& env, std::string_view version,
      Runtime& runtime);

  OtlpSpanExporter(std::string collector_uri, std::vector<http::HttpHeader> headers,
                   std::shared_ptr<http::HttpClient> client);

  // The body is encoded before this returns; the POST runs on the HTTP client's strand.
  tracing::ExportHandle export_batch(tracing::SpanBatch&& batch,
                                     tracing::ExportCallback done) override;
  // Later exports fail at once; one under way still finishes, since the client lives on.
  void shutdown() noexcept override;
  // Requests still pending fail, on the runtime. Export callbacks hold no reference to the
  // client, so it goes here.
  ~OtlpSpanExporter() override = default;

  [[nodiscard]] const std::string& collector_uri() const noexcept { return collector_uri_; }

 private:
  const std::string collector_uri_;
  const std::vector<http::HttpHeader> headers_;  // values may be credentials: never logged
  // Owned here alone; abandon handles watch it weakly.
  const std::shared_ptr<http::HttpClient> client_;
  std::mutex lock_;  // guards shut_down_ only
  bool shut_down_ = false;
};

}  // namespace wakemark::span_export
