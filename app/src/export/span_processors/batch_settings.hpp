#pragma once

// The batch span processor's settings, read once from the OTEL_BSP_ variables.
//   BatchSettings settings = batch_settings_from_env(process_environment());

#include <chrono>
#include <cstddef>

#include "base/environment.hpp"

namespace wakemark::span_export {

// The target of the batch processor's diagnostic records, its worker's and its exports'.
inline constexpr const char* BATCH_LOG_TARGET = "opentelemetry_sdk::batch_processor";

struct BatchSettings {
  std::size_t max_queue_size = 2048;
  std::chrono::milliseconds scheduled_delay{5000};
  std::size_t max_export_batch_size = 512;
  std::chrono::milliseconds export_timeout{30000};
  std::size_t max_concurrent_exports = 1;

  friend bool operator==(const BatchSettings&, const BatchSettings&) = default;
};

// Unset or unparsable values keep the default. Of a pair, the second variable is read only when
// the first is unset. A value of 0 cannot work (no room in the queue, a timer without period,
// never a full batch, every export timed out at once, no export at all) and counts as
// unusable. Periods are capped at ten years. The batch size is then lowered to the queue size.
[[nodiscard]] BatchSettings batch_settings_from_env(const EnvLookup& env);

}  // namespace wakemark::span_export
