#pragma once

// Builds wtmpdb databases with libsqlite3 itself: wtmpdb's schema and rows, or odd ones.
//   std::string path =
//       WtmpdbBuilder().boot(1'000'000, 2'000'000).user(1'500'000).write_temporary();
// Times are microseconds since the epoch, as wtmpdb stores them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace wakemark::testing {

// wtmpdb's own table.
inline constexpr const char* WTMPDB_SCHEMA =
    "CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER, User TEXT NOT NULL, Login INTEGER, "
    "Logout INTEGER, TTY TEXT, RemoteHost TEXT, Service TEXT) STRICT";

class WtmpdbBuilder {
 public:
  // Replaces wtmpdb's schema (SQL run before the rows).
  WtmpdbBuilder& schema(std::string sql);
  WtmpdbBuilder& boot(std::int64_t login, std::optional<std::int64_t> logout = std::nullopt);
  WtmpdbBuilder& user(std::int64_t login, std::optional<std::int64_t> logout = std::nullopt);
  WtmpdbBuilder& run_level(std::int64_t login);
  // A row of its own: the SQL values of Type, Login and Logout, e.g. "1, NULL, NULL".
  WtmpdbBuilder& row(std::string type_login_logout);

  // Writes the database into `path`, or into a fresh temporary directory; returns the path.
  std::string write(const std::string& path) const;
  std::string write_temporary() const;

 private:
  std::string schema_ = WTMPDB_SCHEMA;
  std::vector<std::string> inserts_;
};

// An open connection for what a test does beside the reader (holding a lock, say).
class SqliteConnection {
 public:
  explicit SqliteConnection(const std::string& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs SQL; throws std::runtime_error with SQLite's message when it fails.
  void execute(const std::string& sql);

 private:
  sqlite3* database_ = nullptr;
};

}  // namespace wakemark::testing
