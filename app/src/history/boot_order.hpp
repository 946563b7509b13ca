#pragma once

// The boot rows of wtmpdb's database, handed out in time order: the reverse of the order in which
// wtmpdb's own listing shows them, newest first (by Login, then Logout with none first, then ID),
// so that the boot it calls "still running" is the last, and a boot it calls a crash is followed
// by the boot that it lists above it. Rows come in whatever order the file keeps them (an import
// of an old wtmp puts old boots after new ones), so every row is kept until the last has come.
//   BootOrder order;
//   order.add({.id = 7, .login = login, .logout = std::nullopt});   // per row, in any order
//   while (std::optional<BootRow> row = order.next()) { ... }      // after the last add()
//
// Memory: 24 bytes per boot row, in sorted runs of RUN_ROWS rows (1.5 MiB each), merged as they
// are handed out; the run that is filled may hold up to as much again while it grows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/login_entry.hpp"

namespace wakemark::history {

struct BootRow {
  std::int64_t id = 0;
  Instant login{};
  std::optional<Instant> logout;
};

class BootOrder {
 public:
  static constexpr std::size_t RUN_ROWS = 65536;

  // REQUIRES: no call after the first next().
  void add(const BootRow& row);
  // The earliest row not handed out yet, or nothing once all have been.
  [[nodiscard]] std::optional<BootRow> next();
  // The same rows as login entries: each row's Boot at its login, then its Shutdown at its
  // logout where it has one; nothing once all have been.
  [[nodiscard]] std::optional<LoginEntry> next_entry();
  [[nodiscard]] std::size_t size() const noexcept { return rows_; }

 private:
  // A row as it is kept: no logout is the lowest value.
  struct Packed {
    std::int64_t login;
    std::int64_t logout;
    std::int64_t id;
  };
  // The order of the pass: earlier Login first; for the same Login, later Logout first (none
  // last), then higher ID first.
  [[nodiscard]] static bool goes_before(const Packed& a, const Packed& b) noexcept;
  struct Cursor {
    std::size_t run;
    std::size_t position;
  };

  void start_merge();
  // Whether the row under `a` comes after the row under `b`: the heap's order.
  [[nodiscard]] bool comes_later(const Cursor& a, const Cursor& b) const;

  std::vector<std::vector<Packed>> runs_;
  std::vector<Cursor> heap_;  // one per run with rows left, earliest first
  std::size_t rows_ = 0;
  bool merging_ = false;
  std::optional<Instant> pending_logout_;  // of the row handed out last as an entry
};

}  // namespace wakemark::history
