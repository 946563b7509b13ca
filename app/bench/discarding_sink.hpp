#pragma once

// A loopback HTTP/1.1 sink for benchmarks: reads requests that carry a content-length, counts
// the spans of each OTLP body, throws it away and answers with 200 and an empty body, at once
// or after a delay of its own, as a slow collector would.
//   DiscardingSink sink;   // listens on 127.0.0.1 at a free port until destroyed
//   exporter_for(sink.url());  ...  sink.spans();

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace wakemark::bench {

// The spans in an OTLP ExportTraceServiceRequest body.
[[nodiscard]] std::size_t count_otlp_spans(std::string_view body);

class DiscardingSink {
 public:
  explicit DiscardingSink(std::chrono::microseconds answer_delay = {});
  ~DiscardingSink();
  DiscardingSink(const DiscardingSink&) = delete;
  DiscardingSink& operator=(const DiscardingSink&) = delete;

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::size_t connections() const { return connections_.load(); }
  // Spans received so far; counted before each answer goes out.
  [[nodiscard]] std::size_t spans() const { return spans_.load(); }

 private:
  void serve();
  void answer_all(int connection);

  const std::chrono::microseconds answer_delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> spans_{0};
  std::thread thread_;
};

}  // namespace wakemark::bench
