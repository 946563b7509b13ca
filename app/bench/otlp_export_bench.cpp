// Encodes batches of 512 realistic session spans as OTLP request bodies, then encodes and
// POSTs them one after the other over one reused connection to a loopback sink in this
// process that reads and discards each request and answers 200.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.hpp"
#include "crate_info.hpp"
#include "discarding_sink.hpp"
#include "export/otlp/otlp_body.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_environment.hpp"
#include "support/span_fixtures.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

// Eight prepared batches are used in turn, first to time the encoder alone and then to time whole
// exports. The sink and the runtime are built between the two parts, so neither exists while
// encoding is timed. In the second part the main thread hands over one batch and sleeps until its
// callback reports the result, so requests never overlap. Both parts handle the same batches in
// the same order, which lets one byte count serve both rates.
constexpr std::size_t BATCH = 512;
constexpr std::size_t BATCHES = 400;
constexpr int ROUNDS = 5;

tracing::SpanBatch make_batch(std::size_t seed) {
  const char* statuses[] = {"", "No shutdown time recorded", "No boot time recorded",
                            "Ongoing session"};
  tracing::SpanBatch batch;
  for (std::size_t i = 0; i < BATCH; ++i) {
    // Numbers the spans across batches, so start times differ between them: seed 1 covers 512 to
    // 1023.
    const std::size_t n = seed * BATCH + i;
    const std::int64_t start =
        1'600'000'000'000'000'000 + static_cast<std::int64_t>(n) * 7'200'000'000'123;
    // A remainder above 3 does not always mean an error: n = 516 gives 516 % 4 = 0, still Ok,
    // while n = 517 gives status 1.
    const std::size_t kind = n % 7 < 4 ? 0 : n % 4;
    auto span = testing::session_span_fixture(
        start, start + 3'000'000'000'000,
        kind == 0 ? tracing::Status::ok() : tracing::Status::error(statuses[kind]));
    span.context.span_id[3] = static_cast<std::uint8_t>(n);
    batch.push_back(tracing::share(std::move(span)));
  }
  return batch;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::vector<tracing::SpanBatch> batches;
  for (std::size_t b = 0; b < 8; ++b) {
    batches.push_back(make_batch(b));
  }
  const double spans = static_cast<double>(BATCH * BATCHES);

  // Encoding alone.
  double best_encode = 1e9;
  std::size_t body_bytes = 0;
  std::size_t encode_allocations = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // Reset each round, so the total is that of one round and not of all five.
    body_bytes = 0;
    const std::size_t before = bench::allocation_count();
    const auto start = Clock::now();
    for (std::size_t b = 0; b < BATCHES; ++b) {
      // Each of the eight batches comes up 50 times in a round.
      body_bytes += span_export::encode_export_request(batches[b % batches.size()]).size();
    }
    best_encode = std::min(best_encode, seconds_since(start));
    encode_allocations = bench::allocation_count() - before;
  }

  // Encoding and POST, one request at a time.
  bench::DiscardingSink sink;
  // Declared after the sink and before the exporter, so it is destroyed after the exporter and
  // before the sink.
  Runtime runtime = Runtime::build();
  auto built = span_export::OtlpSpanExporter::build(sink.url(), testing::environment_of({}),
                                                    CrateInfo::get().version, runtime);
  // If build returned its other alternative, std::get throws and the benchmark ends here.
  auto& exporter = *std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(built);
  double best_post = 1e9;
  std::size_t post_allocations = 0;
  std::size_t failures = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // The batches are copied outside the timed part, as the processor hands over its own.
    std::vector<tracing::SpanBatch> copies;
    for (std::size_t b = 0; b < BATCHES; ++b) {
      copies.push_back(batches[b % batches.size()]);
    }
    std::mutex lock;
    std::condition_variable finished;
    // The count covers the whole process, so the sink's own allocations are part of the POST
    // figure.
    const std::size_t before = bench::allocation_count();
    const auto start = Clock::now();
    for (auto& batch : copies) {
      // The callback refers to this local, so the loop must not move on before the callback has
      // run.
      bool done = false;
      (void)exporter.export_batch(std::move(batch), [&](tracing::TraceResult result) {
        std::lock_guard guard(lock);
        failures += result.ok() ? 0u : 1u;
        done = true;
        // Notified with the lock held: the main thread cannot see done and go on to destroy the
        // condition variable until the callback lets go of the lock.
        finished.notify_one();
      });
      std::unique_lock guard(lock);
      // The predicate also covers a callback that ran before the wait began.
      finished.wait(guard, [&] { return done; });
    }
    best_post = std::min(best_post, seconds_since(start));
    post_allocations = bench::allocation_count() - before;
  }
  exporter.shutdown();

  std::printf("batches of %zu spans, %zu batches per round, %.0f bytes per span encoded\n", BATCH,
              BATCHES, static_cast<double>(body_bytes) / spans);
  std::printf("encode:         %7.1f ms  %9.0f spans/s  %7.1f MB/s  %6.1f ns/span\n",
              best_encode * 1e3, spans / best_encode,
              static_cast<double>(body_bytes) / best_encode / 1e6, best_encode / spans * 1e9);
  std::printf("encode + POST:  %7.1f ms  %9.0f spans/s  %7.1f MB/s  (goal >= 1,000,000 spans/s)\n",
              best_post * 1e3, spans / best_post,
              static_cast<double>(body_bytes) / best_post / 1e6);
  std::printf("heap allocations per span: encode %.4f, encode + POST %.4f\n",
              static_cast<double>(encode_allocations) / spans,
              static_cast<double>(post_allocations) / spans);
  // One connection means that every request reused it.
  std::printf("connections opened: %zu, failed exports: %zu\n", sink.connections(), failures);
  return failures == 0 ? 0 : 1;
}
