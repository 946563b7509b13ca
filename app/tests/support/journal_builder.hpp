#pragma once

// A journal file with the boots and times a test chooses, written by systemd's own
// systemd-journal-remote from entries in the journal's export format.
//   std::optional<std::string> file = JournalBuilder()
//       .boot(1'000'000'000, {5'000'000, 6'000'000}, 7'000'000)   // a clean shutdown
//       .boot(2'000'000'000, {3'000'000})                         // the running boot
//       .write_temporary();   // nothing where systemd-journal-remote is not installed

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wakemark::testing {

class JournalBuilder {
 public:
  // A boot whose kernel started at `boot_us` (microseconds since the epoch), with an entry at
  // each of `entries_us` (its monotonic times, microseconds since the boot), then journald's
  // stop entry at `stopped_us` where given.
  JournalBuilder& boot(std::int64_t boot_us, std::vector<std::int64_t> entries_us,
                       std::optional<std::int64_t> stopped_us = std::nullopt);

  // The entries in the export format.
  [[nodiscard]] const std::string& export_text() const noexcept { return text_; }
  // Writes FOLDER/system.journal in a fresh temporary folder and returns its path.
  [[nodiscard]] std::optional<std::string> write_temporary() const;

 private:
  std::string text_;
  int boots_ = 0;
};

// Where systemd-journal-remote is, or nothing where it is not installed.
[[nodiscard]] std::optional<std::string> journal_writer();

}  // namespace wakemark::testing
