#include "trace.hpp"

#include "tracing/error_reporter.hpp"
#include "tracing/trace_config.hpp"

namespace wakemark {

std::shared_ptr<tracing::TracerProvider> trace(const Cli& cli, Runtime&) {
  tracing::TraceConfig config =
      tracing::trace_config_from_env(tracing::process_environment(), tracing::report_config_message);
  config.resource = tracing::make_resource(cli.service_name, cli.host_name);

  std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
  return tracing::TracerProvider::create(std::move(config), std::move(processors));
}

}  // namespace wakemark
