/*
 * Collects SQL text for login rows and runs it through libsqlite3 to make a database file. The row
 * methods only queue INSERT statements; writing opens the file, creates the schema and replays the
 * queue in call order inside one transaction. A failing statement throws, and the connection's
 * destructor closes the file on the way out.
 */
#include "support/wtmpdb_builder.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "support/wtmp_builder.hpp"

namespace wakemark::testing {
namespace {

std::string sql_value(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : "NULL";
}

// `type_login_logout` is spliced in as three SQL values: boot(1'000'000) yields VALUES(1, 1000000,
// NULL, 'reboot', '~', '6.12.0'). Nothing is escaped, so user and tty must hold no single quote.
std::string insert(const std::string& type_login_logout, const std::string& user,
                   const std::string& tty) {
  return "INSERT INTO wtmp(Type, Login, Logout, User, TTY, RemoteHost) VALUES(" +
         type_login_logout + ", '" + user + "', '" + tty + "', '6.12.0')";
}

}  // namespace

WtmpdbBuilder& WtmpdbBuilder::schema(std::string sql) {
  schema_ = std::move(sql);
  return *this;
}

WtmpdbBuilder& WtmpdbBuilder::boot(std::int64_t login, std::optional<std::int64_t> logout) {
  inserts_.push_back(
      insert("1, " + std::to_string(login) + ", " + sql_value(logout), "reboot", "~"));
  return *this;
}

WtmpdbBuilder& WtmpdbBuilder::user(std::int64_t login, std::optional<std::int64_t> logout) {
  inserts_.push_back(insert("3, " + std::to_string(login) + ", " + sql_value(logout), "root", ""));
  return *this;
}

WtmpdbBuilder& WtmpdbBuilder::run_level(std::int64_t login) {
  inserts_.push_back(insert("2, " + std::to_string(login) + ", NULL", "runlevel", "~"));
  return *this;
}

WtmpdbBuilder& WtmpdbBuilder::row(std::string type_login_logout) {
  inserts_.push_back(insert(type_login_logout, "odd", ""));
  return *this;
}

std::string WtmpdbBuilder::write(const std::string& path) const {
  SqliteConnection database(path);
  // Has to precede BEGIN, as SQLite does not switch into or out of WAL inside a transaction.
  database.execute("PRAGMA journal_mode=DELETE");
  database.execute(schema_);
  database.execute("BEGIN");
  for (const std::string& sql : inserts_) {
    // If a row fails, closing the connection rolls back the rows before it, but the schema stays.
    database.execute(sql);
  }
  database.execute("COMMIT");
  return path;
}

std::string WtmpdbBuilder::write_temporary() const {
  return write(make_temporary_directory() + "/wtmp.db");
}

SqliteConnection::SqliteConnection(const std::string& path) {
  if (sqlite3_open(path.c_str(), &database_) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The close is needed
    // here because a constructor that throws does not get its destructor run.
    const std::string reason = sqlite3_errmsg(database_);
    sqlite3_close(database_);
    throw std::runtime_error("cannot open " + path + ": " + reason);
  }
}

SqliteConnection::~SqliteConnection() {
  sqlite3_close(database_);
}

void SqliteConnection::execute(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + reason);
  }
}

}  // namespace wakemark::testing
