#pragma once

// The start-up function: installs the diagnostic log and the fatal-failure reporter, then
// builds the trace pipeline and hands back its only strong handle.
//   std::shared_ptr<tracing::TracerProvider> provider = trace(cli, runtime);

#include <memory>

#include "cli.hpp"
#include "runtime.hpp"
#include "tracing/tracer_provider.hpp"

namespace wakemark {

// Called once per process. Set-up failures are fatal.
[[nodiscard]] std::shared_ptr<tracing::TracerProvider> trace(const Cli& cli, Runtime& runtime);

}  // namespace wakemark
