// The cost of ending one span on the main thread, as the pass ends its session spans, into a
// provider with both processors: the batch processor sending to a loopback sink and the
// console exporter writing to /dev/null. Prints the median and the 99th percentile.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "discarding_sink.hpp"
#include "export/span_processors/batch_span_processor.hpp"
#include "export/console/console_span_exporter.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "support/fake_environment.hpp"
#include "export/span_processors/simple_span_processor.hpp"
#include "tracing/tracer_provider.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t SPANS = 200'000;
// Between two ends the pass reads and decodes about 38 records (26,387 sessions in 1,000,000
// records at about 8 M records/s), some 5 µs of work.
const auto WORK_BETWEEN_ENDS = std::chrono::microseconds(getenv("WORK_US") ? atoi(getenv("WORK_US")) : 5);

void busy_for(std::chrono::nanoseconds duration) {
  const auto until = Clock::now() + duration;
  while (Clock::now() < until) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "batch" or "console" measures one processor alone.
  const std::string only = argc > 1 ? argv[1] : "";
  Runtime runtime = Runtime::build();
  bench::DiscardingSink sink;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<double> costs;
  costs.reserve(SPANS);
  {
    auto built = span_export::OtlpSpanExporter::build(sink.url(), testing::environment_of({}));
    std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
    if (only != "console" && only != "none") {
      processors.push_back(std::make_unique<span_export::BatchSpanProcessor>(
          std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(std::move(built)), span_export::BatchSettings{},
          runtime));
    }
    if (only != "batch" && only != "none") {
      processors.push_back(std::make_unique<span_export::SimpleSpanProcessor>(
          std::make_unique<span_export::ConsoleSpanExporter>(null_fd)));
    }
    tracing::TraceConfig config;
    config.resource = tracing::make_resource("wakemark", "bench");
    auto provider = tracing::TracerProvider::create(std::move(config), std::move(processors));
    const tracing::Tracer tracer = provider->tracer("wakemark");
    for (std::size_t i = 0; i < SPANS; ++i) {
      tracing::Span span = tracer.start_span("session");
      span.set_status(tracing::Status::ok());
      busy_for(WORK_BETWEEN_ENDS);
      const auto start = Clock::now();
      span.end();
      costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    (void)provider->force_flush();
  }
  std::sort(costs.begin(), costs.end());
  std::printf("span end() with %s, %zu spans, %lld us of work between ends\n",
              only.empty() ? "both processors" : only.c_str(), SPANS,
              static_cast<long long>(WORK_BETWEEN_ENDS.count()));
  std::printf("median %.3f us (goal < 1), p99 %.3f us (goal < 5), p99.9 %.3f us, max %.1f us\n",
              costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs[costs.size() * 999 / 1000], costs.back());
  std::printf("requests to the sink over %zu connection(s)\n", sink.connections());
  close(null_fd);
  return 0;
}
