#pragma once

// The history that a run with no -u reads.
//   Cli::utmp_path = default_history(HOST_HISTORY_DEFAULT, path_exists);

#include <functional>
#include <string>
#include <string_view>

namespace wakemark {

inline constexpr std::string_view WTMP_PATH = "/var/log/wtmp";
inline constexpr std::string_view WTMPDB_PATH = "/var/lib/wtmpdb/wtmp.db";

// A packaged build looks at the host it runs on, since one package serves hosts that keep their
// boots in wtmpdb's database and hosts that still write wtmp. A source build reads its
// configured default.
inline constexpr bool HOST_HISTORY_DEFAULT =
#ifdef WAKEMARK_HOST_HISTORY
    true;
#else
    false;
#endif

// With `from_host`: wtmpdb's database where it exists, else wtmp. Otherwise the build's default.
[[nodiscard]] std::string default_history(bool from_host, const std::function<bool(std::string_view)>& exists);

// What help and the man page say about that default, in one line.
[[nodiscard]] std::string default_history_text(bool from_host);

// True where a file (or what a link leads to) is at `path`.
[[nodiscard]] bool path_exists(std::string_view path);

}  // namespace wakemark
