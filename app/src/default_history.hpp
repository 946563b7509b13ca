#pragma once

// The history that a run with no -u reads.
//   DefaultHistory chosen = default_history(HOST_HISTORY_DEFAULT, file_state);
//   Cli::utmp_path = chosen.path;

#include <functional>
#include <string>
#include <string_view>

#include "history/history_paths.hpp"

namespace wakemark {

using history::dangling_link_text;
using history::WTMP_PATH;
using history::WTMPDB_PATH;

// A packaged build looks at the host it runs on, since one package serves hosts that keep their
// boots in wtmpdb's database and hosts that still write wtmp. A source build reads its
// configured default, unless nothing is there to read and wtmpdb's database is.
inline constexpr bool HOST_HISTORY_DEFAULT =
#ifdef WAKEMARK_HOST_HISTORY
    true;
#else
    false;
#endif

// A link that leads nowhere counts as missing; it is told apart only to be named as such.
enum class FileState { Missing, DanglingLink, Empty, Present };

struct DefaultHistory {
  std::string path;
  // Said after the reason when `path` cannot be opened: every place that was looked at (the
  // journal's too), and how to name another. Empty where the file was found.
  std::string when_missing;
  // The journal to read where `path` holds no boot; empty where there is none or it is `path`.
  std::string fallback;
  // Said at info before the pass where the journal was chosen: why.
  std::string note;
};

// With `from_host`: wtmpdb's database where it exists, else wtmp. Otherwise the build's default,
// or wtmpdb's database where that default is missing or empty (Debian 13 leaves an empty
// /var/log/wtmp, later releases none) and the database exists. Then, where this host keeps a
// journal (`journal`, its directory): the journal where neither is there, else the journal as
// the fallback for a history that holds no boot (Debian 13 and later without wtmpdb).
[[nodiscard]] DefaultHistory default_history(
    bool from_host, const std::function<FileState(std::string_view)>& state,
    std::string_view journal = {});

// What help and the man page say about that default, in one line.
[[nodiscard]] std::string default_history_text(bool from_host);

// What is at `path`, following links.
[[nodiscard]] FileState file_state(std::string_view path);

}  // namespace wakemark
