#include "sessions/no_boot_warning.hpp"

#include <sys/stat.h>

#include "base/escape.hpp"
#include "history/history_paths.hpp"

namespace wakemark::sessions {
namespace {

// What is true of the file at `path` where it is no database to read boots from; nothing where
// it is one (an SQLite file).
std::optional<std::string> why_no_database(const std::string& path, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    return "is a directory, not a database";
  }
  if (status.st_size == 0) {
    return "is empty: no boot has been recorded in it yet";
  }
  // Not ours to read where it cannot be opened: nothing to say of it then.
  const std::optional<bool> database = history::begins_with_sqlite_header(path);
  return database.value_or(true) ? std::nullopt
                                 : std::optional<std::string>("is not an SQLite database");
}

}  // namespace

std::string no_boot_warning(const std::string& utmp_path, history::HistoryFormat format,
                            const std::string& wtmpdb_path, const HistoryTally& tally) {
  if (format == history::HistoryFormat::Wtmpdb) {
    return "no boot in the database " + quote_text(utmp_path) + ": it holds no boot row";
  }
  if (format == history::HistoryFormat::Journal) {
    // The journal passes over files it may not read, so an empty one may be one out of reach.
    return "no boot in the journal " + quote_text(utmp_path) +
           ": it holds no entry that this user may read (the system journal is readable by root "
           "and group systemd-journal)";
  }
  const std::string prefix = "no boot or shutdown record in " + quote_text(utmp_path) + ": ";
  // A path that names no history, or a history that cannot be read, is not a host without
  // boots: the advice below is only for a history that was read.
  if (tally.entries == 0 && tally.read_error) {
    return prefix + "it could not be read: " + *tally.read_error;
  }
  if (tally.entries == 0 && tally.record_errors > 0) {
    return prefix +
           (tally.record_errors == 1 ? std::string("its one record is not a login record")
                                     : "none of its " + std::to_string(tally.record_errors) +
                                           " records is a login record") +
           " (is it a wtmp file?)";
  }
  const std::string database = escape_text(wtmpdb_path);
  struct stat status {};
  if (::stat(wtmpdb_path.c_str(), &status) != 0) {
    if (const std::string link = history::dangling_link_text(wtmpdb_path); !link.empty()) {
      return prefix + link;
    }
    return prefix +
           "where the system no longer writes boots to wtmp (Debian 13 and later), wtmpdb keeps "
           "them "
           "(apt install wtmpdb, from Debian 13 on), in " +
           database + " from the next boot on";
  }
  const std::optional<std::string> not_a_database = why_no_database(wtmpdb_path, status);
  struct stat read {};
  // The default history falls back to the database's path; what was read was that file.
  if (::stat(utmp_path.c_str(), &read) == 0 && read.st_dev == status.st_dev &&
      read.st_ino == status.st_ino) {
    return prefix + "the file " +
           (not_a_database ? *not_a_database : "holds neither a boot nor a shutdown");
  }
  if (not_a_database) {
    return prefix + "wtmpdb's database " + database + ", where this system may keep its boots, " +
           *not_a_database;
  }
  return prefix + "this system keeps its boots in " + database + ", which -u " + database +
         " reads";
}

}  // namespace wakemark::sessions
