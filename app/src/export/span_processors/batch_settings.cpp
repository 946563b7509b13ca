/*
 * Starts from the defaults in BatchSettings and overwrites a field only when its variable yields a
 * usable number. Lookups go through the caller's EnvLookup, so the code never reads the process
 * environment directly. Periods pass through a cap, and the batch size is fitted to the queue
 * last.
 */
#include "export/span_processors/batch_settings.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/decimal.hpp"

namespace wakemark::span_export {
namespace {

// The first variable when it is set (usable or not), else the second.
std::optional<std::uint64_t> read(const EnvLookup& env, std::string_view name,
                                  std::string_view fallback_name = {}) {
  std::optional<std::string> text = env(name);
  if (!text && !fallback_name.empty()) {
    text = env(fallback_name);
  }
  if (!text) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> value = parse_decimal<std::uint64_t>(*text);
  return value && *value > 0 ? value : std::nullopt;
}

// Longer periods would overflow the clock's arithmetic; ten years is "never" for one run.
constexpr std::uint64_t MAX_MILLISECONDS = 10ULL * 365 * 24 * 3600 * 1000;

// The minimum is taken while the value is still unsigned, so the cast to a signed count cannot
// turn a huge number negative.
std::chrono::milliseconds capped_milliseconds(std::uint64_t value) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(value, MAX_MILLISECONDS)));
}

}  // namespace

BatchSettings batch_settings_from_env(const EnvLookup& env) {
  BatchSettings settings;
  if (const auto v = read(env, "OTEL_BSP_MAX_QUEUE_SIZE")) {
    settings.max_queue_size = *v;
  }
  if (const auto v = read(env, "OTEL_BSP_SCHEDULE_DELAY", "OTEL_BSP_SCHEDULE_DELAY_MILLIS")) {
    settings.scheduled_delay = capped_milliseconds(*v);
  }
  if (const auto v = read(env, "OTEL_BSP_MAX_EXPORT_BATCH_SIZE")) {
    settings.max_export_batch_size = *v;
  }
  if (const auto v = read(env, "OTEL_BSP_EXPORT_TIMEOUT", "OTEL_BSP_EXPORT_TIMEOUT_MILLIS")) {
    settings.export_timeout = capped_milliseconds(*v);
  }
  if (const auto v = read(env, "OTEL_BSP_MAX_CONCURRENT_EXPORTS")) {
    settings.max_concurrent_exports = *v;
  }
  // Has to follow both reads, since either size may have changed: with a queue size of 100 and no
  // batch size set, min(512, 100) gives batches of 100.
  settings.max_export_batch_size =
      std::min(settings.max_export_batch_size, settings.max_queue_size);
  return settings;
}

}  // namespace wakemark::span_export
