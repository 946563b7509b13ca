#pragma once

// Runs the built program with its collector pointed at a loopback test collector shared by the
// end-to-end tests (unless the test names a collector itself).
//   RunResult r = run_wakemark({"-n", "x", "-u", path});

#include "support/build_paths.hpp"
#include "support/run_binary.hpp"
#include "support/test_collector.hpp"

namespace wakemark::testing {

inline TestCollector& shared_collector() {
  static TestCollector collector;  // stops when the test program exits
  return collector;
}

inline RunResult run_wakemark(const std::vector<std::string>& args, RunOptions options = {}) {
  if (!options.environment.contains("OTEL_EXPORTER_OTLP_ENDPOINT") &&
      !options.environment.contains("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
    options.environment["OTEL_EXPORTER_OTLP_ENDPOINT"] = shared_collector().base_url();
  }
  return run_binary(::wakemark::testing::wakemark_binary(), args, options);
}

}  // namespace wakemark::testing
