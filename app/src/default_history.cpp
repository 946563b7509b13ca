#include "default_history.hpp"

#include <sys/stat.h>

#include <utility>

#include "base/escape.hpp"

namespace wakemark {
namespace {

bool absent(FileState state) {
  return state == FileState::Missing || state == FileState::DanglingLink;
}

// Each path that was looked at, with its state; a dangling link is named with where it leads.
std::string looked_text(std::string_view first, FileState first_state, std::string_view second,
                        FileState second_state) {
  std::string links;
  for (const auto& [path, state] :
       {std::pair(first, first_state), std::pair(second, second_state)}) {
    if (const std::string link = state == FileState::DanglingLink ? dangling_link_text(path) : "";
        !link.empty()) {
      links += " (" + link + ")";
    }
  }
  return "no login history is at " + std::string(first) + " or " + std::string(second) + links;
}

}  // namespace

namespace {

// The login history's choice; `when_missing` holds only what was looked at, where nothing was.
DefaultHistory login_history_default(bool from_host,
                                     const std::function<FileState(std::string_view)>& state) {
  if (from_host) {
    const FileState database = state(WTMPDB_PATH);
    if (!absent(database)) {
      return {std::string(WTMPDB_PATH), "", "", ""};
    }
    const FileState wtmp = state(WTMP_PATH);
    return {std::string(WTMP_PATH),
            absent(wtmp) ? looked_text(WTMPDB_PATH, database, WTMP_PATH, wtmp) : "", "", ""};
  }
  const std::string_view configured = WAKEMARK_DEFAULT_UTMP_PATH;
  const FileState configured_state = state(configured);
  if (configured_state == FileState::Present) {
    return {std::string(configured), "", "", ""};
  }
  const FileState database = state(WTMPDB_PATH);
  if (!absent(database)) {
    return {std::string(WTMPDB_PATH), "", "", ""};
  }
  return {std::string(configured),
          absent(configured_state)
              ? looked_text(configured, configured_state, WTMPDB_PATH, database)
              : "",
          "", ""};
}

}  // namespace

DefaultHistory default_history(bool from_host,
                               const std::function<FileState(std::string_view)>& state,
                               std::string_view journal) {
  DefaultHistory chosen = login_history_default(from_host, state);
  const std::string looked = std::exchange(chosen.when_missing, {});
  if (looked.empty()) {
    chosen.fallback = std::string(journal);
    return chosen;
  }
  if (journal.empty()) {
    // Every place that was looked at: the journal too.
    chosen.when_missing = looked +
                          ", and no journal in /var/log/journal or /run/log/journal; name the file "
                          "to read with -u PATH";
    return chosen;
  }
  return {std::string(journal), "", "",
          looked + ": reading the journal " + quote_text(journal) + " instead"};
}

std::string default_history_text(bool from_host) {
  if (!from_host) {
    return std::string(WAKEMARK_DEFAULT_UTMP_PATH) + ", or " + std::string(WTMPDB_PATH) +
           " where that is missing or empty";
  }
  return std::string(WTMPDB_PATH) + " if it exists, else " + std::string(WTMP_PATH);
}

FileState file_state(std::string_view path) {
  struct stat status {};
  if (::stat(std::string(path).c_str(), &status) != 0) {
    return ::lstat(std::string(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode)
               ? FileState::DanglingLink
               : FileState::Missing;
  }
  return S_ISREG(status.st_mode) && status.st_size == 0 ? FileState::Empty : FileState::Present;
}

}  // namespace wakemark
