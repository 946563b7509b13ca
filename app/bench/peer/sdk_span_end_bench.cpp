// The workload of span_end_bench's batch row, with the OpenTelemetry C++ SDK instead of
// wakemark's tracing layer: a span started, given status Ok and ended in a loop, with the same
// work between ends, through the SDK's BatchSpanProcessor (its default settings, as ours) and
// its OTLP/HTTP exporter (protobuf), to the same loopback sink. Prints the same figures.
//   sdk_span_end_bench [SPANS] [WORK_US]
// Built against Debian's opentelemetry-cpp-dev by bench/peer (scripts/peer_bench.sh), never in
// the default build.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "discarding_sink.hpp"
#include "end_costs.hpp"
#include "opentelemetry/exporters/otlp/otlp_http_exporter_factory.h"
#include "opentelemetry/exporters/otlp/otlp_http_exporter_options.h"
#include "opentelemetry/sdk/trace/batch_span_processor_factory.h"
#include "opentelemetry/sdk/trace/batch_span_processor_options.h"
#include "opentelemetry/sdk/trace/tracer_provider.h"

namespace otlp = opentelemetry::exporter::otlp;
namespace sdk_trace = opentelemetry::sdk::trace;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const std::size_t spans = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const auto work = std::chrono::microseconds(argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 5);
  wakemark::bench::DiscardingSink sink;
  std::vector<double> costs;
  costs.reserve(spans);
  {
    otlp::OtlpHttpExporterOptions options;
    options.url = sink.url() + "/v1/traces";
    auto processor = sdk_trace::BatchSpanProcessorFactory::Create(
        otlp::OtlpHttpExporterFactory::Create(options), sdk_trace::BatchSpanProcessorOptions{});
    auto provider = std::make_shared<sdk_trace::TracerProvider>(std::move(processor));
    auto tracer = provider->GetTracer("wakemark");
    for (std::size_t i = 0; i < spans; ++i) {
      auto span = tracer->StartSpan("session");
      span->SetStatus(opentelemetry::trace::StatusCode::kOk);
      wakemark::bench::busy_for<Clock>(work);
      const auto start = Clock::now();
      span->End();
      costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    (void)provider->ForceFlush();
    (void)provider->Shutdown();
  }
  std::printf(
      "span end() with the SDK's batch processor, %zu spans, %lld us of work between ends\n", spans,
      static_cast<long long>(work.count()));
  wakemark::bench::print_end_costs(costs);
  std::printf("received by the sink: %zu of %zu (the SDK drops spans when its queue is full)\n",
              sink.spans(), spans);
  return 0;
}
