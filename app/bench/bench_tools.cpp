// Helpers for scripts/bench_run.sh:
//   bench_tools wtmp PATH RECORDS     writes a realistic login-accounting file
//   bench_tools dense PATH PAIRS      writes a file of nothing but boot/shutdown pairs
//   bench_tools sink [DELAY_US]       prints the URL of a loopback collector that accepts and
//                                     discards everything (answering each request after
//                                     DELAY_US, by default at once), then, for each line read
//                                     from standard input, the number of spans received so far;
//                                     serves until standard input closes
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "discarding_sink.hpp"
#include "realistic_wtmp.hpp"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "wtmp" && argc == 4) {
    wakemark::bench::write_realistic_wtmp(argv[2], std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  if (command == "dense" && argc == 4) {
    wakemark::bench::write_dense_wtmp(argv[2], std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  if (command == "sink" && (argc == 2 || argc == 3)) {
    wakemark::bench::DiscardingSink sink(
        std::chrono::microseconds(argc == 3 ? std::strtoll(argv[2], nullptr, 10) : 0));
    std::printf("%s\n", sink.url().c_str());
    std::fflush(stdout);
    // Spans are counted before their request is answered: a count asked for after the
    // program has exited includes all of its spans.
    for (std::string line; std::getline(std::cin, line);) {
      std::printf("%zu\n", sink.spans());
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s wtmp PATH RECORDS | %s dense PATH PAIRS | %s sink [DELAY_US]\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
