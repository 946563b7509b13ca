// What a waiting span costs in memory, measured as the growth of resident memory:
// session spans ended into the batch processor while its collector accepts the connection and
// never answers (so they stay queued), and into the console processor while nobody reads its
// pipe (so their lines wait). The two trade-offs behind these figures: the batch queue drops
// spans rather than block the pass, and the console queue has no bound.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "crate_info.hpp"
#include "export/console/console_span_exporter.hpp"
#include "export/otlp/otlp_span_exporter.hpp"
#include "export/span_processors/batch_span_processor.hpp"
#include "export/span_processors/simple_span_processor.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_environment.hpp"
#include "tracing/tracer_provider.hpp"

namespace {

using namespace wakemark;

constexpr std::size_t SPANS = 100'000;

// Resident memory, every thread's heap included.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return 0;
}

// A listener that is never accepted from: connections complete, requests are never answered.
class SilentListener {
 public:
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Heap bytes per span held while SPANS session spans wait in the processor.
// `measured` runs once the figure is taken, before the pipeline is released.
double bytes_per_waiting_span(std::unique_ptr<tracing::SpanProcessor> processor,
                              const std::function<void()>& measured) {
  tracing::TraceConfig config;
  config.resource = tracing::make_resource("wakemark", "bench");
  std::vector<std::unique_ptr<tracing::SpanProcessor>> processors;
  processors.push_back(std::move(processor));
  auto provider = tracing::TracerProvider::create(std::move(config), std::move(processors));
  const tracing::Tracer tracer = provider->tracer("wakemark");
  const std::size_t before = resident_bytes();
  for (std::size_t i = 0; i < SPANS; ++i) {
    tracing::Span span = tracer.start_span("session");
    span.set_status(tracing::Status::error("No shutdown time recorded"));
    span.end();
  }
  const std::size_t after = resident_bytes();
  measured();
  return static_cast<double>(after - before) / static_cast<double>(SPANS);
}

}  // namespace

// Each measurement runs in a process of its own: memory that one released would be reused by
// the next, and hide what it costs.
int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (which.empty()) {
    const std::string self = argv[0];
    return std::system((self + " batch").c_str()) == 0 &&
                   std::system((self + " console").c_str()) == 0
               ? 0
               : 1;
  }
  Runtime runtime = Runtime::build(2);
  if (which == "batch") {
    SilentListener silent;
    span_export::BatchSettings settings;
    settings.max_queue_size = SPANS + 1024;  // room for all of them: nothing is dropped
    settings.max_export_batch_size = SPANS + 1024;
    settings.export_timeout = std::chrono::milliseconds(1000);
    auto built = span_export::OtlpSpanExporter::build(silent.url(), testing::environment_of({}),
                                                      CrateInfo::get().version, runtime);
    const double bytes = bytes_per_waiting_span(
        std::make_unique<span_export::BatchSpanProcessor>(
            std::get<std::unique_ptr<span_export::OtlpSpanExporter>>(std::move(built)), settings,
            runtime),
        [] {});
    std::printf(
        "batch processor: %.0f bytes per waiting span (%zu spans held for a silent collector)\n",
        bytes, SPANS);
  } else {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      return 1;
    }
    // Once measured, the pipe is read to its end, so that the exporter thread can finish.
    std::thread reader;
    const double bytes =
        bytes_per_waiting_span(std::make_unique<span_export::SimpleSpanProcessor>(
                                   std::make_unique<span_export::ConsoleSpanExporter>(pipe_fds[1])),
                               [&] {
                                 reader = std::thread([fd = pipe_fds[0]] {
                                   char buffer[65536];
                                   while (read(fd, buffer, sizeof buffer) > 0) {
                                   }
                                 });
                               });
    close(pipe_fds[1]);
    reader.join();
    close(pipe_fds[0]);
    std::printf(
        "console processor: %.0f bytes per waiting line (%zu lines behind a pipe nobody reads)\n",
        bytes, SPANS);
  }
  runtime.shutdown();
  return 0;
}
