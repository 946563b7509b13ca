#pragma once

// Reads systemd's journal as the boot history, for hosts that keep no login history: each boot
// the journal holds is a Boot entry at the kernel's boot time (an entry's realtime less its
// monotonic time), then a Shutdown entry at journald's own stop entry ("Journal stopped"),
// which only a clean shutdown writes. The boots come in time order; boots vacuumed or rotated
// away are not there.
//   auto history = JournalHistory::open("/var/log/journal");   // fatal if it cannot be opened
//   RecordResult r = history->next_record();
//
// libsystemd is loaded only here, when a journal is read, so that a run over wtmp or wtmpdb
// loads nothing more. Every boot is read when the journal is opened, then the journal is
// closed: 24 bytes are kept per boot.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/boot_order.hpp"
#include "history/login_history.hpp"

namespace wakemark::history {

// journald's stop entry, which a clean shutdown writes and a crash never does.
inline constexpr const char* JOURNAL_STOPPED_MESSAGE_ID = "d93fb3c9c24d451a97cea615ce59c00b";

class JournalHistory final : public LoginHistory {
 public:
  // The system journal where `path` is empty; else a directory of journal files (the files of
  // its machine folders included) or one journal file. Fatal when libsystemd cannot be loaded or
  // the journal cannot be opened.
  [[nodiscard]] static std::unique_ptr<JournalHistory> open(const std::string& path);

  // The entries of every boot, after a record error for each part that could not be read.
  [[nodiscard]] const RecordResult& next_record() override;
  [[nodiscard]] HistoryFormat format() const noexcept override { return HistoryFormat::Journal; }

 private:
  JournalHistory() = default;

  std::vector<RecordError> errors_;
  std::size_t next_error_ = 0;
  BootOrder boots_;
  RecordResult current_{EndOfInput{}};
};

// Whether `path` names a journal: a file whose name ends in ".journal" (or ".journal~", as
// journald renames a file it found unclean), or a directory that holds such files, itself or in
// its folders one level down (/var/log/journal/MACHINE-ID/).
[[nodiscard]] bool names_journal(const std::string& path);

// Where this host keeps its journal: /var/log/journal (persistent), else /run/log/journal
// (volatile: the running boot only), where either holds journal files; empty where neither does.
[[nodiscard]] std::string system_journal_directory();

}  // namespace wakemark::history
