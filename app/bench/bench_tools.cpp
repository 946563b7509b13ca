// Helpers for scripts/bench_run.sh:
//   bench_tools wtmp PATH RECORDS     writes a realistic login-accounting file
//   bench_tools sink                  prints the URL of a loopback collector that accepts and
//                                     discards everything, and serves until standard input closes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "discarding_sink.hpp"
#include "realistic_wtmp.hpp"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "wtmp" && argc == 4) {
    wakemark::bench::write_realistic_wtmp(argv[2], std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  if (command == "sink" && argc == 2) {
    wakemark::bench::DiscardingSink sink;
    std::printf("%s\n", sink.url().c_str());
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s wtmp PATH RECORDS | %s sink\n", argv[0], argv[0]);
  return 2;
}
