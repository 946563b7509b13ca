#include "trace.hpp"

#include "export/console/console_span_exporter.hpp"
#include "logging/logger.hpp"
#include "tracing/error_reporter.hpp"
#include "tracing/simple_span_processor.hpp"
#include "tracing/trace_config.hpp"

namespace wakemark {

std::shared_ptr<tracing::TracerProvider> trace(const Cli& cli, Runtime&) {
  // First half: the diagnostic log, then the fatal-failure reporter.
  logging::install_log(process_environment());

  // Second half: the trace pipeline.
  tracing::TraceConfig config =
      tracing::trace_config_from_env(process_environment(), tracing::report_config_message);
  config.resource = tracing::make_resource(cli.service_name, cli.host_name);

  // The batch processor with the OTLP exporter joins at the front of this list.
  std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
  processors.push_back(std::make_unique<tracing::SimpleSpanProcessor>(
      std::make_unique<span_export::ConsoleSpanExporter>()));
  return tracing::TracerProvider::create(std::move(config), std::move(processors));
}

}  // namespace wakemark
