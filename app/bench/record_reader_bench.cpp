// Reads and decodes a realistic 1,000,000-record wtmp file and compares the time with merely
// reading the same file through the same 8192-byte buffer.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "allocation_counter.hpp"
#include "login_records/record_reader.hpp"
#include "support/wtmp_builder.hpp"

namespace {

using namespace wakemark;
using Clock = std::chrono::steady_clock;
using testing::RecordBuilder;

constexpr std::size_t RECORDS = 1'000'000;

// Boots, run levels, logins with real-looking terminals, users and hosts, logouts, shutdowns.
std::string generate_file() {
  const std::string path = testing::make_temporary_directory() + "/wtmp";
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(42);
  const char* users[] = {"root", "alice", "bob", "deploy", "postgres", "www-data"};
  const char* hosts[] = {"10.0.0.7", "192.168.1.23", "bastion.example.com",
                         "2001:db8::42", "workstation-17.corp.example.net", ""};
  std::int32_t t = 1'600'000'000;
  std::size_t written = 0;
  const auto put = [&](const RecordBuilder& r) {
    if (written == RECORDS) {
      return;
    }
    out.write(reinterpret_cast<const char*>(r.bytes().data()), 384);
    ++written;
  };
  while (written < RECORDS) {
    put(testing::boot_record(t += 5, 120'000));
    put(RecordBuilder().type(1).pid(53).line("~").user("runlevel").host("6.1.0-18-amd64").time(t += 2));
    for (int session = 0; session < 20 && written + 3 < RECORDS; ++session) {
      const std::string line = "pts/" + std::to_string(random() % 40);
      const std::int32_t pid = static_cast<std::int32_t>(1000 + random() % 60000);
      put(RecordBuilder().type(7).pid(pid).line(line).user(users[random() % 6]).host(hosts[random() % 6])
              .session(pid).time(t += 60, static_cast<std::int32_t>(random() % 1'000'000)));
      put(RecordBuilder().type(8).pid(pid).line(line).time(t += 600, 5));
    }
    put(testing::shutdown_record(t += 30, 999'999));
  }
  return path;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double bare_read(const std::string& path) {
  const auto start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  static std::byte buffer[login_records::READ_BUFFER_SIZE];
  std::size_t total = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  if (total != RECORDS * login_records::LOGIN_RECORD_SIZE) {
    std::fprintf(stderr, "short file\n");
  }
  return seconds_since(start);
}

double read_and_decode(const std::string& path, std::size_t& entries, std::size_t& allocations) {
  const auto start = Clock::now();
  const std::size_t allocations_before = bench::allocation_count();
  auto reader = login_records::LoginRecordReader::open(path);
  entries = 0;
  for (;;) {
    const login_records::RecordResult result = reader.next_record();
    if (std::holds_alternative<login_records::EndOfInput>(result)) {
      break;
    }
    entries += std::holds_alternative<login_records::LoginEntry>(result) ? 1u : 0u;
  }
  allocations = bench::allocation_count() - allocations_before;
  return seconds_since(start);
}

}  // namespace

int main() {
  const std::string path = generate_file();
  double best_bare = 1e9;
  double best_decode = 1e9;
  std::size_t entries = 0;
  std::size_t allocations = 0;
  (void)bare_read(path);  // warm the page cache
  for (int round = 0; round < 9; ++round) {
    best_bare = std::min(best_bare, bare_read(path));
    best_decode = std::min(best_decode, read_and_decode(path, entries, allocations));
  }
  const double bytes = static_cast<double>(RECORDS * login_records::LOGIN_RECORD_SIZE);
  std::printf("records: %zu (%zu entries), file %.0f MB\n", RECORDS, entries, bytes / 1e6);
  std::printf("bare read:        %8.1f ms  %8.2f M records/s  %8.1f MB/s\n", best_bare * 1e3,
              RECORDS / best_bare / 1e6, bytes / best_bare / 1e6);
  std::printf("read and decode:  %8.1f ms  %8.2f M records/s  %8.1f MB/s\n", best_decode * 1e3,
              RECORDS / best_decode / 1e6, bytes / best_decode / 1e6);
  std::printf("ratio decode/bare: %.2f (goal <= 2.5)\n", best_decode / best_bare);
  std::printf("heap allocations per record: %.3f (entry texts beyond the small-string buffer)\n",
              static_cast<double>(allocations) / RECORDS);
  unlink(path.c_str());
  return 0;
}
