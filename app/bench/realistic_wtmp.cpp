/*
 * Synthesizes login-accounting files of 384-byte records for benchmarks. Both writers truncate the
 * target, then step a clock forward before each record, so times only rise. One repeats rounds of
 * boot, run level, sessions and shutdown up to an exact record count; the other writes bare
 * boot/shutdown pairs.
 */
#include "realistic_wtmp.hpp"

#include <fstream>
#include <random>

#include "support/wtmp_builder.hpp"

namespace wakemark::bench {

void write_realistic_wtmp(const std::string& path, std::size_t records) {
  using testing::RecordBuilder;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The seed is fixed, so equal counts give identical files and runs stay comparable.
  std::mt19937 random(42);
  const char* users[] = {"root", "alice", "bob", "deploy", "postgres", "www-data"};
  const char* hosts[] = {"10.0.0.7",
                         "192.168.1.23",
                         "bastion.example.com",
                         "2001:db8::42",
                         "workstation-17.corp.example.net",
                         ""};
  // A full round of 43 records advances t by 13,237 seconds, so 1,000,000 records end near
  // 1,908,000,000, within a signed 32-bit value.
  std::int32_t t = 1'600'000'000;
  std::size_t written = 0;
  const auto put = [&](const RecordBuilder& r) {
    // Keeps the count exact: whatever the last round offers beyond it is dropped.
    if (written == records) {
      return;
    }
    out.write(reinterpret_cast<const char*>(r.bytes().data()), 384);
    ++written;
  };
  while (written < records) {
    put(testing::boot_record(t += 5, 120'000));
    put(RecordBuilder()
            .type(1)
            .pid(53)
            .line("~")
            .user("runlevel")
            .host("6.1.0-18-amd64")
            .time(t += 2));
    // Needs four free slots, so a login's logout and the closing shutdown still fit.
    for (int session = 0; session < 20 && written + 3 < records; ++session) {
      const std::string line = "pts/" + std::to_string(random() % 40);
      const std::int32_t pid = static_cast<std::int32_t>(1000 + random() % 60000);
      put(RecordBuilder()
              .type(7)
              .pid(pid)
              .line(line)
              .user(users[random() % 6])
              .host(hosts[random() % 6])
              .session(pid)
              .time(t += 60, static_cast<std::int32_t>(random() % 1'000'000)));
      put(RecordBuilder().type(8).pid(pid).line(line).time(t += 600, 5));
    }
    put(testing::shutdown_record(t += 30, 999'999));
  }
}

void write_dense_wtmp(const std::string& path, std::size_t pairs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::int32_t t = 1'600'000'000;
  for (std::size_t i = 0; i < pairs; ++i) {
    // Braced elements are evaluated in order, so the boot gets the earlier time: 1,600,000,005,
    // then 1,600,000,065.
    for (const testing::RecordBuilder& r :
         {testing::boot_record(t += 5, 120'000), testing::shutdown_record(t += 60, 5)}) {
      out.write(reinterpret_cast<const char*>(r.bytes().data()), 384);
    }
  }
}

}  // namespace wakemark::bench
