#pragma once

// The warning of a pass that met no boot and no shutdown: what is true of what was read (it
// could not be read, it holds no login record, or it is a readable history without boots), and
// only for the last, where this system may keep its boots instead.
//   no_boot_warning("/var/log", HistoryFormat::Wtmp, WTMPDB_PATH, {0, 3, "Is a directory ..."})
//   // "no boot or shutdown record in \"/var/log\": it could not be read: Is a directory ..."

#include <cstddef>
#include <optional>
#include <string>

#include "history/login_history.hpp"

namespace wakemark::sessions {

// What the pass met in the history.
struct HistoryTally {
  std::size_t entries = 0;                // records read as login entries
  std::size_t record_errors = 0;          // records, or reads, that gave a record error
  std::optional<std::string> read_error;  // the first failed read's text
};

// For a wtmp file that was read (some entries, or none and no error) it names wtmpdb's database
// at `wtmpdb_path` where it exists, and recommends wtmpdb where it does not.
[[nodiscard]] std::string no_boot_warning(const std::string& utmp_path,
                                          history::HistoryFormat format,
                                          const std::string& wtmpdb_path,
                                          const HistoryTally& tally = {});

}  // namespace wakemark::sessions
