#pragma once

// The OpenTelemetry Collector itself (wakemark-otelcol, made by `make collector`), run with
// collector/configs/forward.yaml on 127.0.0.1 at a free port, forwarding what it receives to
// `forward_to` (a URL ending in /v1/traces). It stops when it goes out of scope.
//   RealCollector collector(sink.base_url() + "/v1/traces", {{"OTELCOL_BATCH_SIZE", "100"}});
//   ... export to collector.base_url() ...
// The binary is the one WAKEMARK_OTELCOL names; tests skip where it names none.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace wakemark::testing {

// WAKEMARK_OTELCOL's value, or empty.
[[nodiscard]] std::string real_collector_binary();

class RealCollector {
 public:
  // `settings`: the OTELCOL_* variables of forward.yaml. Waits until it is ready to receive.
  RealCollector(std::string forward_to, std::map<std::string, std::string> settings = {});
  ~RealCollector();
  RealCollector(const RealCollector&) = delete;
  RealCollector& operator=(const RealCollector&) = delete;

  // "http://127.0.0.1:PORT"
  [[nodiscard]] std::string base_url() const;
  // Stops it as an operator would (SIGTERM: what its batch holds is sent first) and waits.
  void stop();
  // Starts it again on the same port.
  void start();
  // Its own log so far.
  [[nodiscard]] std::string log() const;
  // Waits up to `limit` for `text` to appear in its log.
  [[nodiscard]] bool wait_for_log(const std::string& text, std::chrono::seconds limit) const;

 private:
  bool launch();  // false when the port was taken meanwhile
  std::string forward_to_;
  std::map<std::string, std::string> settings_;
  std::string log_path_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace wakemark::testing
