/*
 * Assembles the trace pipeline from the command line and the environment: exporters first, then
 * the configuration, then the processors wrapped around the exporters, and last the provider that
 * is given them all. Building the OTLP exporter comes first, so an invalid collector URI stops the
 * start-up before any processor exists. Exporters, processors and configuration are passed on by
 * move, so the returned handle is all the caller has to keep.
 */
#include "trace.hpp"

#include "crate_info.hpp"
#include "export/console/console_span_exporter.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "export/span_processors/batch_span_processor.hpp"
#include "export/span_processors/simple_span_processor.hpp"
#include "failure/fatal.hpp"
#include "logging/logger.hpp"
#include "tracing/error_reporter.hpp"
#include "tracing/trace_config.hpp"

namespace wakemark {
namespace {

// Unwraps the build result, a variant of exporter or invalid URI, so the caller gets a ready
// exporter and handles no error itself.
std::unique_ptr<span_export::OtlpSpanExporter> build_otlp_exporter(const Cli& cli,
                                                                   Runtime& runtime) {
  auto built = span_export::OtlpSpanExporter::build(cli.otlp_endpoint, process_environment(),
                                                    CrateInfo::get().version, runtime);
  if (auto* invalid = std::get_if<span_export::InvalidCollectorUri>(&built)) {
    fatal("called `Result::unwrap()` on an `Err` value: " + invalid->rendering() + "; " +
          span_export::COLLECTOR_URI_ADVICE);
  }
  // Relies on fatal not returning: with the error alternative still held, std::get would throw
  // std::bad_variant_access.
  return std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(std::move(built));
}

}  // namespace

void install_diagnostic_log() {
  logging::install_log(process_environment());
}

std::shared_ptr<tracing::TracerProvider> build_trace_pipeline(const Cli& cli, Runtime& runtime) {
  std::unique_ptr<span_export::OtlpSpanExporter> otlp_exporter = build_otlp_exporter(cli, runtime);
  auto console_exporter = std::make_unique<span_export::ConsoleSpanExporter>();
  tracing::TraceConfig config =
      tracing::trace_config_from_env(process_environment(), tracing::report_config_message);
  // Set after the environment was read, so this resource replaces any that step put in the config.
  config.resource = tracing::make_resource(cli.service_name, cli.host_name);
  const span_export::BatchSettings batch_settings =
      span_export::batch_settings_from_env(process_environment());

  // The provider shuts them down in this order when it is released, before the runtime goes
  // (see main): the batch processor's worker lets the HTTP client go on its way out.
  std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
  processors.push_back(std::make_unique<span_export::BatchSpanProcessor>(std::move(otlp_exporter),
                                                                         batch_settings, runtime));
  processors.push_back(
      std::make_unique<span_export::SimpleSpanProcessor>(std::move(console_exporter)));
  return tracing::TracerProvider::create(std::move(config), std::move(processors));
}

}  // namespace wakemark
