// Exports 100,000 realistic session spans to /dev/null through the console exporter and
// compares the time with writing pre-formatted lines of the same lengths.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "export/console/console_span_exporter.hpp"
#include "io/write_all.hpp"
#include "support/memory_fd.hpp"
#include "support/span_fixtures.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

// The first phase captures what the exporter writes for all spans and cuts it into lines; nine
// rounds then alternate, chunk by chunk, between exporting the spans and writing those lines to
// the same descriptor. The two sides are matched by index, so make_batches has to build the same
// spans on each call and the exporter has to write one line per span. Each side keeps its fastest
// round, and their ratio shows what formatting adds to the bare write.
constexpr std::size_t SPANS = 100'000;

std::vector<tracing::SpanBatch> make_batches() {
  std::vector<tracing::SpanBatch> batches(SPANS);
  const char* statuses[] = {"", "No shutdown time recorded", "No boot time recorded",
                            "Ongoing session"};
  for (std::size_t i = 0; i < SPANS; ++i) {
    // The cast makes the product 64-bit: the last span starts near 2.32e18 ns, well within range.
    // The odd 123 ns per step vary the fractional digits from span to span.
    const std::int64_t start =
        1'600'000'000'000'000'000 + static_cast<std::int64_t>(i) * 7'200'000'000'123;
    // Four in seven spans are Ok outright; the rest take i % 4, which can be 0 again. So i = 4 is
    // Ok, i = 5 gives status 1, i = 6 status 2 and i = 11 status 3.
    const std::size_t kind = i % 7 < 4 ? 0 : i % 4;
    auto span = testing::session_span_fixture(
        start, start + 3'000'000'000'000 + static_cast<std::int64_t>(i),
        kind == 0 ? tracing::Status::ok() : tracing::Status::error(statuses[kind]));
    span.context.span_id[3] = static_cast<std::uint8_t>(i);
    // One span per batch, so each export call is charged for a single line.
    batches[i].push_back(tracing::share(std::move(span)));
  }
  return batches;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  // The lines the exporter produces, to replay them pre-formatted.
  std::vector<std::string> lines;
  {
    testing::MemoryFd sink;
    span_export::ConsoleSpanExporter exporter(sink.fd());
    for (auto& batch : make_batches()) {
      exporter.export_batch(std::move(batch), [](tracing::TraceResult) {});
    }
    const std::string all = sink.text();
    for (std::size_t at = 0; at < all.size();) {
      // The newline stays with its line, so the replay writes the same bytes: "ab\ncd\n" is cut at
      // 3 and 6.
      const std::size_t end = all.find('\n', at) + 1;
      lines.push_back(all.substr(at, end - at));
      at = end;
    }
  }
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  double best_export = 1e9;
  double best_write = 1e9;
  std::size_t allocations = 0;
  std::size_t bytes = 0;
  // Spans are exported in chunks that fit in the cache, as the pipeline hands over spans that
  // have just ended; the pre-formatted lines are written from equally warm memory.
  constexpr std::size_t CHUNK = 500;
  auto all_batches = make_batches();
  volatile std::size_t touched = 0;
  for (int round = 0; round < 9; ++round) {
    span_export::ConsoleSpanExporter exporter(null_fd);
    std::size_t failures = 0;
    double export_seconds = 0;
    double write_seconds = 0;
    std::size_t round_allocations = 0;
    bytes = 0;
    for (std::size_t first = 0; first < SPANS; first += CHUNK) {
      // A copy, made before the clock starts: exporting moves from the chunk, while all_batches
      // keeps its batches for the next round. SPANS must stay a multiple of CHUNK, or the last
      // range would run past the end.
      std::vector<tracing::SpanBatch> chunk(
          all_batches.begin() + static_cast<std::ptrdiff_t>(first),
          all_batches.begin() + static_cast<std::ptrdiff_t>(first + CHUNK));
      const std::size_t before = bench::allocation_count();
      const auto start = Clock::now();
      for (auto& batch : chunk) {
        exporter.export_batch(std::move(batch), [&failures](tracing::TraceResult r) {
          failures += r.ok() ? 0u : 1u;
        });
      }
      export_seconds += seconds_since(start);
      round_allocations += bench::allocation_count() - before;

      for (std::size_t i = first; i < first + CHUNK; ++i) {
        // The volatile target keeps the compiler from dropping these reads.
        touched = touched + static_cast<unsigned char>(
                                lines[i][lines[i].size() / 2]);  // warm, like the spans
      }
      const auto write_start = Clock::now();
      for (std::size_t i = first; i < first + CHUNK; ++i) {
        (void)io::write_lines(null_fd, lines[i]);
        bytes += lines[i].size();
      }
      write_seconds += seconds_since(write_start);
    }
    best_export = std::min(best_export, export_seconds);
    best_write = std::min(best_write, write_seconds);
    // Unlike the times, this is the count of the last round, not the best one.
    allocations = round_allocations;
    if (failures != 0) {
      std::fprintf(stderr, "%zu exports failed\n", failures);
    }
  }
  std::printf("spans: %zu, %zu bytes (%.0f bytes per line)\n", SPANS, bytes,
              static_cast<double>(bytes) / SPANS);
  std::printf("console export:       %7.1f ms  %8.0f spans/s  %7.1f MB/s\n", best_export * 1e3,
              SPANS / best_export, static_cast<double>(bytes) / best_export / 1e6);
  std::printf("pre-formatted write:  %7.1f ms  %8.0f lines/s  %7.1f MB/s\n", best_write * 1e3,
              SPANS / best_write, static_cast<double>(bytes) / best_write / 1e6);
  std::printf("ratio export/write: %.2f\n", best_export / best_write);
  std::printf("heap allocations per span while exporting: %.3f\n",
              static_cast<double>(allocations) / SPANS);
  close(null_fd);
  return 0;
}
