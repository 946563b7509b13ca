#pragma once

// A loopback HTTP/1.1 sink for benchmarks: reads requests that carry a content-length, throws
// their bodies away and answers each with 200 and an empty body.
//   DiscardingSink sink;   // listens on 127.0.0.1 at a free port until destroyed
//   exporter_for(sink.url());

#include <atomic>
#include <string>
#include <thread>

namespace wakemark::bench {

class DiscardingSink {
 public:
  DiscardingSink();
  ~DiscardingSink();
  DiscardingSink(const DiscardingSink&) = delete;
  DiscardingSink& operator=(const DiscardingSink&) = delete;

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::size_t connections() const { return connections_.load(); }

 private:
  void serve();
  static void answer_all(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
};

}  // namespace wakemark::bench
