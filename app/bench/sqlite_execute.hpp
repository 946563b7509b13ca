#pragma once

// Runs SQL on a database that a benchmark writes; throws with SQLite's message when it fails.
//   execute(database, "BEGIN");

#include <sqlite3.h>

#include <stdexcept>

namespace wakemark::bench {

inline void execute(sqlite3* database, const char* sql) {
  if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(database));
  }
}

}  // namespace wakemark::bench
