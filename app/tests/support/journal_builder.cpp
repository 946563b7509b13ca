/*
 * Collects entries as export-format text and has systemd-journal-remote turn them into a real
 * journal file. Calls to boot append to the text in order, and write_temporary can follow at any
 * point, as it leaves the builder unchanged.
 */
#include "support/journal_builder.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "history/journal_history.hpp"
#include "support/run_binary.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::testing {
namespace {

void add_entry(std::string& text, const std::string& boot_id, std::int64_t realtime_us,
               std::int64_t monotonic_us, const std::string& fields) {
  text += "__REALTIME_TIMESTAMP=" + std::to_string(realtime_us) + "\n";
  text += "__MONOTONIC_TIMESTAMP=" + std::to_string(monotonic_us) + "\n";
  text += "_BOOT_ID=" + boot_id + "\n";
  // The fields already end in a newline, so this one makes the blank line that closes an entry.
  text += fields + "\n";
}

}  // namespace

JournalBuilder& JournalBuilder::boot(std::int64_t boot_us, std::vector<std::int64_t> entries_us,
                                     std::optional<std::int64_t> stopped_us) {
  char boot_id[33];
  // Counting up first makes the first id 31 zeros and a 1, so no boot gets the all-zero id. The
  // buffer holds 32 digits and the terminator.
  std::snprintf(boot_id, sizeof boot_id, "%032x", ++boots_);
  for (const std::int64_t at : entries_us) {
    // With a boot at 1'000'000'000 and an entry at 5'000'000, the real time is 1'005'000'000 and
    // the monotonic time 5'000'000.
    add_entry(text_, boot_id, boot_us + at, at, "MESSAGE=an entry\n");
  }
  if (stopped_us) {
    add_entry(text_, boot_id, boot_us + *stopped_us, *stopped_us,
              std::string("MESSAGE_ID=") + history::JOURNAL_STOPPED_MESSAGE_ID +
                  "\nMESSAGE=Journal stopped\n");
  }
  return *this;
}

std::optional<std::string> journal_writer() {
  for (const char* path :
       {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
    if (::access(path, X_OK) == 0) {
      return std::string(path);
    }
  }
  return std::nullopt;
}

std::optional<std::string> JournalBuilder::write_temporary() const {
  const std::optional<std::string> writer = journal_writer();
  if (!writer) {
    return std::nullopt;
  }
  const std::string folder = make_temporary_directory();
  const std::string input = folder + "/entries.export";
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // writer runs.
  std::ofstream(input) << text_;
  const std::string journal = folder + "/system.journal";
  const RunResult written = run_binary(*writer, {"-o", journal, input});
  if (written.status != 0) {
    throw std::runtime_error("systemd-journal-remote failed: " + written.standard_error);
  }
  ::unlink(input.c_str());
  return journal;
}

}  // namespace wakemark::testing
