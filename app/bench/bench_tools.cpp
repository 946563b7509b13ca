// Helpers for scripts/bench_run.sh:
//   bench_tools wtmp PATH RECORDS     writes a realistic login-accounting file
//   bench_tools dense PATH PAIRS      writes a file of nothing but boot/shutdown pairs
//   bench_tools sink COUNT_FILE       prints the URL of a loopback collector that accepts and
//                                     discards everything, keeps the number of spans received
//                                     in COUNT_FILE, and serves until standard input closes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "discarding_sink.hpp"
#include "realistic_wtmp.hpp"

namespace {

// Replaced whole, so that a reader never sees half a number.
void write_count(const std::string& path, std::size_t spans) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  const std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::trunc) << spans << "\n";
  std::filesystem::rename(partial, path);
}

}  // namespace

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
  if (command == "sink" && argc == 3) {
    const std::string count_file = argv[2];
    write_count(count_file, 0);
    wakemark::bench::DiscardingSink sink([&](std::size_t spans) { write_count(count_file, spans); });
    std::printf("%s\n", sink.url().c_str());
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s wtmp PATH RECORDS | %s dense PATH PAIRS | %s sink COUNT_FILE\n", argv[0], argv[0],
               argv[0]);
  return 2;
}
