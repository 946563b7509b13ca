// Reads and decodes a realistic 1,000,000-record wtmp file and compares the time with merely
// reading the same file through the same 8192-byte buffer.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "allocation_counter.hpp"
#include "history/record_reader.hpp"
#include "realistic_wtmp.hpp"
#include "support/wtmp_builder.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t RECORDS = 1'000'000;

// Called once, before any timing starts, so the cost of writing the file is in neither figure.
std::string generate_file() {
  const std::string path = testing::make_temporary_directory() + "/wtmp";
  bench::write_realistic_wtmp(path, RECORDS);
  return path;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The baseline times open, read and close, and discards the bytes. A failed open or a truncated
// file shows up as a total other than 384,000,000 bytes; that is reported, but the time is still
// returned.
double bare_read(const std::string& path) {
  const auto start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  static std::byte buffer[history::READ_BUFFER_SIZE];
  std::size_t total = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  if (total != RECORDS * history::LOGIN_RECORD_SIZE) {
    std::fprintf(stderr, "short file\n");
  }
  return seconds_since(start);
}

// Opening the reader counts towards both the time and the allocations. The allocation figure is a
// difference of two counter readings, so earlier rounds do not add to it.
double read_and_decode(const std::string& path, std::size_t& entries, std::size_t& allocations) {
  const auto start = Clock::now();
  const std::size_t allocations_before = bench::allocation_count();
  auto reader = history::LoginRecordReader::open(path);
  entries = 0;
  for (;;) {
    const history::RecordResult result = reader.next_record();
    if (std::holds_alternative<history::EndOfInput>(result)) {
      break;
    }
    // Only the end of input stops the loop; a result that is neither that nor an entry is passed
    // over uncounted.
    entries += std::holds_alternative<history::LoginEntry>(result) ? 1u : 0u;
  }
  allocations = bench::allocation_count() - allocations_before;
  return seconds_since(start);
}

}  // namespace

int main() {
  const std::string path = generate_file();
  // Larger than any real duration here, in seconds, so the first round replaces it.
  double best_bare = 1e9;
  double best_decode = 1e9;
  std::size_t entries = 0;
  std::size_t allocations = 0;
  (void)bare_read(path);  // warm the page cache
  // The two readings alternate so that both meet similar machine conditions, and the minimum is
  // kept because interference adds time.
  for (int round = 0; round < 9; ++round) {
    best_bare = std::min(best_bare, bare_read(path));
    best_decode = std::min(best_decode, read_and_decode(path, entries, allocations));
  }
  const double bytes = static_cast<double>(RECORDS * history::LOGIN_RECORD_SIZE);
  std::printf("records: %zu (%zu entries), file %.0f MB\n", RECORDS, entries, bytes / 1e6);
  std::printf("bare read:        %8.1f ms  %8.2f M records/s  %8.1f MB/s\n", best_bare * 1e3,
              RECORDS / best_bare / 1e6, bytes / best_bare / 1e6);
  std::printf("read and decode:  %8.1f ms  %8.2f M records/s  %8.1f MB/s\n", best_decode * 1e3,
              RECORDS / best_decode / 1e6, bytes / best_decode / 1e6);
  // For example, 0.04 s bare and 0.08 s decoding give 2.00, within the goal.
  std::printf("ratio decode/bare: %.2f (goal <= 2.5)\n", best_decode / best_bare);
  std::printf("heap allocations per record: %.3f (entry texts beyond the small-string buffer)\n",
              static_cast<double>(allocations) / RECORDS);
  unlink(path.c_str());
  return 0;
}
