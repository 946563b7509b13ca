// The cost of ending one span on the main thread, as the pass ends its session spans, into a
// provider with the batch processor sending to a loopback sink, the console exporter writing
// to /dev/null, both, or neither. Prints the median and the tail of end(), the spans lost
// (every line of the telemetry error reporter is one), the spans the sink received, and the
// CPU time of every thread, taken before the pipeline is shut down.
//   span_end_bench [both|batch|console|none] [SPANS] [MICROSECONDS_OF_WORK_BETWEEN_ENDS]

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crate_info.hpp"
#include "discarding_sink.hpp"
#include "end_costs.hpp"
#include "export/console/console_span_exporter.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "export/span_processors/batch_span_processor.hpp"
#include "export/span_processors/simple_span_processor.hpp"
#include "support/fake_environment.hpp"
#include "tracing/tracer_provider.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

struct ThreadTime {
  std::string name;
  double cpu_seconds = 0;
};

// From /proc: user and system time of each thread of this process.
std::vector<ThreadTime> thread_times() {
  std::vector<ThreadTime> times;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
      continue;
    }
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < line.size() && fields.size() < 13) {
      const std::size_t end = line.find(' ', at);
      fields.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (fields.size() == 13) {
      times.push_back({line.substr(open + 1, close - open - 1),
                       (std::stod(fields[11]) + std::stod(fields[12])) / ticks});
    }
  }
  return times;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What the clock alone contributes to the figures: the mean cost of the wall-clock read that
// end() makes, and the median of two steady-clock reads in a row, the bench's own stopwatch.
struct ClockCosts {
  double wall_read_us = 0;
  double empty_interval_us = 0;
};

ClockCosts clock_costs() {
  constexpr int READS = 1'000'000;
  volatile std::int64_t last = 0;  // kept, so that no read is left out
  const auto start = Clock::now();
  for (int i = 0; i < READS; ++i) {
    last = tracing::now().time_since_epoch().count();
  }
  (void)last;
  const double wall_read_us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / READS;
  std::vector<double> intervals;
  for (int i = 0; i < 100'000; ++i) {
    const auto before = Clock::now();
    intervals.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
  }
  std::nth_element(intervals.begin(),
                   intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                   intervals.end());
  return {wall_read_us, intervals[intervals.size() / 2]};
}

std::size_t count_lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "both";
  const std::size_t spans = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200'000;
  // Between two ends the pass reads and decodes about 38 records (26,387 sessions in 1,000,000
  // records at about 8 M records/s), some 5 us of work.
  const auto work = std::chrono::microseconds(argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 5);
  const bool batch = which == "both" || which == "batch";
  const bool console = which == "both" || which == "console";

  // The reporter writes to standard error: kept in a file to count the spans lost.
  const std::string errors =
      std::filesystem::temp_directory_path() / ("span_end_bench." + std::to_string(getpid()));
  const int saved_stderr = dup(STDERR_FILENO);
  const int errors_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(errors_fd, STDERR_FILENO);

  Runtime runtime = Runtime::build();
  bench::DiscardingSink sink;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<double> costs;
  costs.reserve(spans);
  std::vector<ThreadTime> threads;
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = Clock::now();
  {
    auto built = span_export::OtlpSpanExporter::build(sink.url(), testing::environment_of({}),
                                                      CrateInfo::get().version, runtime);
    std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
    if (batch) {
      processors.push_back(std::make_unique<span_export::BatchSpanProcessor>(
          std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(std::move(built)),
          span_export::BatchSettings{}, runtime));
    }
    if (console) {
      processors.push_back(std::make_unique<span_export::SimpleSpanProcessor>(
          std::make_unique<span_export::ConsoleSpanExporter>(null_fd)));
    }
    tracing::TraceConfig config;
    config.resource = tracing::make_resource("wakemark", "bench");
    auto provider = tracing::TracerProvider::create(std::move(config), std::move(processors));
    const tracing::Tracer tracer = provider->tracer("wakemark");
    for (std::size_t i = 0; i < spans; ++i) {
      tracing::Span span = tracer.start_span("session");
      span.set_status(tracing::Status::ok());
      bench::busy_for<Clock>(work);
      const auto start = Clock::now();
      span.end();
      costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    (void)provider->force_flush();
    threads = thread_times();
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  dup2(saved_stderr, STDERR_FILENO);
  close(errors_fd);
  const std::size_t lost = count_lines(errors);
  std::filesystem::remove(errors);

  std::printf("span end() with %s, %zu spans, %lld us of work between ends, %zu CPUs\n",
              which == "both" ? "both processors" : which.c_str(), spans,
              static_cast<long long>(work.count()), available_processors());
  // With no processor, end() is the tracer's own cost alone.
  bench::print_end_costs(costs, which == "none" ? " (goal <= 0.07)" : "");
  if (which == "none") {
    const ClockCosts clock = clock_costs();
    std::printf(
        "the clock alone: end()'s wall-clock read %.3f us; an empty interval of the stopwatch, "
        "median %.3f us\n",
        clock.wall_read_us, clock.empty_interval_us);
  }
  std::printf(
      "spans lost: %zu (goal 0); received by the sink: %zu of %zu, over %zu connection(s)\n", lost,
      sink.spans(), batch ? spans : 0, sink.connections());
  std::printf("process CPU %.3f s over %.3f s; the work between ends alone is %.3f s\n", cpu, wall,
              static_cast<double>(spans) * std::chrono::duration<double>(work).count());
  std::printf("threads:");
  for (const ThreadTime& thread : threads) {
    std::printf(" %s %.3f s;", thread.name.c_str(), thread.cpu_seconds);
  }
  std::printf("\n");
  close(null_fd);
  return lost == 0 ? 0 : 1;
}
