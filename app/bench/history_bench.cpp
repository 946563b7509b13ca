// Reads the same boot history in its two forms, per boot: a wtmp file (a boot record, four user
// sessions as login and logout records, a shutdown record per boot) and wtmpdb's database (one
// row per boot, one per user session), 100,000 boots and 400,000 user sessions each; the database
// also with its IDs 20,000 apart, which must cost about what dense IDs do.
// Then the memory that handing out boots in time order takes: 2,000,000 rows as a long history
// has them (a boot per 100 rows, in time order), and 2,000,000 boots whose times run backwards.

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "history/login_history.hpp"
#include "sqlite_execute.hpp"
#include "support/wtmp_builder.hpp"

namespace {

using namespace wakemark;
using bench::execute;
using Clock = std::chrono::steady_clock;

// One set of time formulas feeds both the wtmp writer and the database writer, so the files hold
// the same logins and their timings can be compared. Each file is read through
// history::open_login_history, timed from opening to the last record, and the fastest pass is
// kept. Two longer databases, each filled by a single SQL statement, then show the heap in use at
// the first entry and whether boots come out in time order. The exit status is 0 only if each file
// gave the expected number of boots and the long ones gave none out of order.
constexpr std::int32_t BOOTS = 100'000;
constexpr std::int32_t USERS_PER_BOOT = 4;
constexpr std::int32_t FIRST_BOOT = 600'000'000;
constexpr std::int32_t BOOT_SPACING = 10'000;  // seconds: the last boot stays before 2038
// boot_time computes in 32 bits, and this keeps it from overflowing: 600,000,000 + 100,000 *
// 10,000 = 1,600,000,000, below 2,147,483,647. The sum is widened so that the check itself cannot
// overflow when the constants grow.
static_assert(FIRST_BOOT + std::int64_t{BOOTS} * BOOT_SPACING < INT32_MAX);

std::int32_t boot_time(std::int32_t boot) {
  return FIRST_BOOT + boot * BOOT_SPACING;
}
// Logins are 2000 s apart and sessions last 1500 s, so they never overlap within a boot. The last
// user logs in at 6100 s and out at 7600 s, before the shutdown at 9900 s.
std::int32_t user_login(std::int32_t boot, std::int32_t user) {
  return boot_time(boot) + 100 + user * 2000;
}

void write_wtmp(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const auto put = [&](const testing::RecordBuilder& record) {
    out.write(reinterpret_cast<const char*>(record.bytes().data()),
              static_cast<std::streamsize>(record.bytes().size()));
  };
  for (std::int32_t boot = 0; boot < BOOTS; ++boot) {
    put(testing::boot_record(boot_time(boot)));
    for (std::int32_t user = 0; user < USERS_PER_BOOT; ++user) {
      // Login and logout carry the same pid and line. The pids 1000 to 1003 come back in every
      // boot.
      const std::int32_t pid = 1000 + user;
      put(testing::RecordBuilder()
              .type(7)
              .pid(pid)
              .line("pts/0")
              .user("root")
              .host("192.0.2.7")
              .session(pid)
              .time(user_login(boot, user)));
      put(testing::RecordBuilder().type(8).pid(pid).line("pts/0").time(user_login(boot, user) +
                                                                       1500));
    }
    // The shutdown falls 100 s before the next boot: boot 0 starts at 600,000,000 and ends at
    // 600,009,900, and boot 1 starts at 600,010,000.
    put(testing::shutdown_record(boot_time(boot) + BOOT_SPACING - 100));
  }
}

// IDs 20,000 apart, as rows deleted from a long history leave them.
constexpr std::int64_t SPARSE_ID_STEP = 20'000;

// Rows get the IDs id_step, 2 * id_step and so on. With 500,000 rows, a step of 20,000 ends at
// 10,000,000,000, which is why IDs are 64-bit.
void write_database(const std::string& path, std::int64_t id_step) {
  sqlite3* database = nullptr;
  sqlite3_open(path.c_str(), &database);
  execute(
      database,
      "CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER, User TEXT NOT NULL, Login INTEGER, "
      "Logout INTEGER, TTY TEXT, RemoteHost TEXT, Service TEXT) STRICT");
  // One transaction around all rows; otherwise SQLite would commit each insert on its own, which
  // is far slower.
  execute(database, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(database,
                     "INSERT INTO wtmp(ID, Type, User, Login, Logout, TTY, RemoteHost, Service) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  std::int64_t id = 0;
  const auto row = [&](int type, const char* user, std::int64_t login, std::int64_t logout,
                       const char* tty, const char* host, const char* service) {
    id += id_step;
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_int(insert, 2, type);
    // SQLITE_STATIC means SQLite makes no copy, so the text must outlive the step. The callers
    // pass string literals.
    sqlite3_bind_text(insert, 3, user, -1, SQLITE_STATIC);
    // Seconds become microseconds, with a different fraction for login and logout: 600,000,000 is
    // stored as 600,000,000,123,456. The 64-bit parameters keep the product from overflowing.
    sqlite3_bind_int64(insert, 4, login * 1'000'000 + 123'456);
    sqlite3_bind_int64(insert, 5, logout * 1'000'000 + 654'321);
    sqlite3_bind_text(insert, 6, tty, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, host, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 8, service, -1, SQLITE_STATIC);
    sqlite3_step(insert);
    // A statement has to be reset before it can be bound and run again.
    sqlite3_reset(insert);
  };
  for (std::int32_t boot = 0; boot < BOOTS; ++boot) {
    row(1, "reboot", boot_time(boot), boot_time(boot) + BOOT_SPACING - 100, "~", "6.12.0", "");
    for (std::int32_t user = 0; user < USERS_PER_BOOT; ++user) {
      row(3, "root", user_login(boot, user), user_login(boot, user) + 1500, "pts/0", "192.0.2.7",
          "sshd");
    }
  }
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // one.
  sqlite3_finalize(insert);
  execute(database, "COMMIT");
  sqlite3_close(database);
}

// 2,000,000 rows: a boot every `rows_per_boot`, the rest user sessions. Boot times rise with
// the ID, or fall when `backwards` (as if every boot had been imported in reverse).
void write_long_database(const std::string& path, std::int64_t rows, std::int64_t rows_per_boot,
                         bool backwards) {
  sqlite3* database = nullptr;
  sqlite3_open(path.c_str(), &database);
  execute(
      database,
      "CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER, User TEXT NOT NULL, Login INTEGER, "
      "Logout INTEGER, TTY TEXT, RemoteHost TEXT, Service TEXT) STRICT");
  // An SQL expression in i, used for both Login and Logout. Backwards with 2,000,000 rows, row 1
  // gets 1,999,999 s and the last row 0.
  const std::string login =
      backwards ? "(" + std::to_string(rows) + " - i) * 1000000" : "i * 1000000";
  // The recursive query counts i from 1 to rows, and every row whose i divides by rows_per_boot
  // becomes a boot. With 100, that is 20,000 boots in 2,000,000 rows; with 1, every row is a boot.
  const std::string insert =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO wtmp(ID, Type, User, Login, Logout, TTY, RemoteHost, Service) SELECT i, CASE "
      "WHEN i % " +
      std::to_string(rows_per_boot) + " = 0 THEN 1 ELSE 3 END, 'root', " + login + ", " + login +
      " + 500000, 'pts/0', '192.0.2.7', 'sshd' FROM n";
  execute(database, insert.c_str());
  sqlite3_close(database);
}

struct Pass {
  double seconds = 0;
  std::size_t boots = 0;
  std::size_t shutdowns = 0;
  std::size_t errors = 0;
  std::size_t out_of_order = 0;   // entries earlier than the one before
  std::size_t heap_at_first = 0;  // bytes in use once the file is read, less those before
};

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

Pass read_history(const std::string& path) {
  Pass pass;
  // Taken before the history is opened, so the difference includes all that the reader itself
  // holds.
  const std::size_t heap_before = heap_in_use();
  const auto start = Clock::now();
  const auto history = history::open_login_history(path);
  std::optional<history::Instant> last_boot;
  for (;;) {
    const history::RecordResult result = history->next_record();
    if (const auto* entry = std::get_if<history::LoginEntry>(&result)) {
      // Both counters are still zero only at the first entry, so this has to come before they are
      // raised below.
      if (pass.boots + pass.shutdowns == 0) {
        pass.heap_at_first = heap_in_use() - heap_before;
      }
      if (entry->kind == history::LoginEntryKind::Boot) {
        // Only boots are compared, each with the boot before it; equal times count as in order.
        pass.out_of_order += last_boot && entry->time < *last_boot ? 1u : 0u;
        last_boot = entry->time;
      }
      pass.boots += entry->kind == history::LoginEntryKind::Boot ? 1u : 0u;
      pass.shutdowns += entry->kind == history::LoginEntryKind::Shutdown ? 1u : 0u;
    } else if (std::holds_alternative<history::RecordError>(result)) {
      // An unreadable record is counted and the pass goes on; only a result that is neither entry
      // nor error ends it.
      ++pass.errors;
    } else {
      break;
    }
  }
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return pass;
}

// Keeps the whole Pass of the fastest round, so its counts and heap figure belong to the time
// shown. At least one pass is made, whatever the value of rounds.
Pass best_of(const std::string& path, int rounds) {
  Pass best = read_history(path);
  for (int round = 1; round < rounds; ++round) {
    const Pass pass = read_history(path);
    if (pass.seconds < best.seconds) {
      best = pass;
    }
  }
  return best;
}

// The time per boot divides by BOOTS, so this suits only files with that many boots; the long
// databases are printed separately.
void print(const char* name, const Pass& pass, double bytes) {
  std::printf(
      "%-9s %7.1f ms  %6.3f us per boot  %7.1f MB  (%zu boots, %zu shutdowns, %zu errors)\n", name,
      pass.seconds * 1e3, pass.seconds * 1e6 / BOOTS, bytes / 1e6, pass.boots, pass.shutdowns,
      pass.errors);
}

// Opened at its end, the stream's position is the file's size.
double file_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(in.tellg());
}

}  // namespace

int main() {
  const std::string folder = testing::make_temporary_directory();
  const std::string wtmp = folder + "/wtmp";
  const std::string database = folder + "/wtmp.db";
  const std::string sparse = folder + "/sparse.db";
  write_wtmp(wtmp);
  write_database(database, 1);
  write_database(sparse, SPARSE_ID_STEP);
  std::printf("the same history: %d boots, %d user sessions; best of 5 warm passes\n", BOOTS,
              BOOTS * USERS_PER_BOOT);
  const Pass from_wtmp = best_of(wtmp, 5);
  const Pass from_database = best_of(database, 5);
  const Pass from_sparse = best_of(sparse, 5);
  print("wtmp", from_wtmp, file_size(wtmp));
  print("database", from_database, file_size(database));
  print("sparse", from_sparse, file_size(sparse));
  // Both files hold the same number of boots, so the ratio of whole passes is also the ratio per
  // boot.
  std::printf("database/wtmp per boot: %.2f (goal <= 1)\n",
              from_database.seconds / from_wtmp.seconds);
  std::printf("sparse/dense IDs: %.2f (goal about 1)\n",
              from_sparse.seconds / from_database.seconds);
  // The files can go only now, as print needed their sizes.
  unlink(wtmp.c_str());
  unlink(database.c_str());
  unlink(sparse.c_str());

  const std::string long_history = folder + "/long.db";
  const std::string backwards = folder + "/backwards.db";
  constexpr std::int64_t LONG_ROWS = 2'000'000;
  write_long_database(long_history, LONG_ROWS, 100, false);
  write_long_database(backwards, LONG_ROWS, 1, true);
  std::printf(
      "time order: %lld rows; the heap in use when the first entry comes, best of 3 passes\n",
      static_cast<long long>(LONG_ROWS));
  bool whole = true;
  // The third value is the number of boots expected: 20,000 for the first file, 2,000,000 for the
  // second.
  for (const auto& [name, path, boots] :
       {std::tuple("a boot per 100 rows", long_history, LONG_ROWS / 100),
        std::tuple("all boots, backwards", backwards, LONG_ROWS)}) {
    const Pass pass = best_of(path, 3);
    std::printf(
        "%-22s %7.1f ms  heap %6.1f MB (%4.1f bytes per boot)  %zu boots, %zu shutdowns, %zu out "
        "of order\n",
        name, pass.seconds * 1e3, static_cast<double>(pass.heap_at_first) / 1e6,
        static_cast<double>(pass.heap_at_first) / static_cast<double>(boots), pass.boots,
        pass.shutdowns, pass.out_of_order);
    // The backwards file passes only if its boots, stored with falling times, are handed out with
    // rising ones.
    whole = whole && pass.boots == static_cast<std::size_t>(boots) && pass.out_of_order == 0;
    unlink(path.c_str());
  }
  return whole && from_database.boots == BOOTS && from_wtmp.boots == BOOTS &&
                 from_sparse.boots == BOOTS
             ? 0
             : 1;
}
