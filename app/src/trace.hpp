#pragma once

// The start-up function, in two halves: the diagnostic log with the fatal-failure reporter,
// then the trace pipeline, whose only strong handle it hands back.
//   std::shared_ptr<tracing::TracerProvider> provider = trace(cli, runtime);

#include <memory>

#include "cli.hpp"
#include "runtime/runtime.hpp"
#include "tracing/tracer_provider.hpp"

namespace wakemark {

// First half: the log filter from the environment, the diagnostic log and the fatal-failure
// reporter. From here on a fatal failure is reported as a "panic" record.
void install_diagnostic_log();

// Second half: the OTLP/HTTP exporter behind the batch processor, then the console behind the
// simple processor, in the provider. Set-up failures are fatal.
[[nodiscard]] std::shared_ptr<tracing::TracerProvider> build_trace_pipeline(const Cli& cli,
                                                                            Runtime& runtime);

// Both halves, in order. Called once per process.
[[nodiscard]] inline std::shared_ptr<tracing::TracerProvider> trace(const Cli& cli,
                                                                    Runtime& runtime) {
  install_diagnostic_log();
  return build_trace_pipeline(cli, runtime);
}

}  // namespace wakemark
