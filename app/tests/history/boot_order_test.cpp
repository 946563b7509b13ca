#include "history/boot_order.hpp"

#include <algorithm>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wakemark::history {
namespace {

using Row = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // login, logout (-1: none), id

Instant at(std::int64_t microseconds) {
  return Instant(std::chrono::microseconds(microseconds));
}

std::vector<Row> hand_out(BootOrder& order) {
  std::vector<Row> rows;
  while (const std::optional<BootRow> row = order.next()) {
    rows.emplace_back(row->login.time_since_epoch().count(),
                      row->logout ? row->logout->time_since_epoch().count() : -1, row->id);
  }
  return rows;
}

void add(BootOrder& order, const Row& row) {
  const auto [login, logout, id] = row;
  order.add({.id = id,
             .login = at(login),
             .logout = logout < 0 ? std::nullopt : std::optional<Instant>(at(logout))});
}

// The reverse of wtmpdb's listing, which shows the newest first: Login descending, then Logout
// ascending with none first, then ID ascending.
TEST(BootOrder, HandsOutInTheReverseOfWtmpdbsListing) {
  BootOrder order;
  for (const Row& row : {Row{5, 9, 10}, Row{5, -1, 11}, Row{5, 7, 12}, Row{-3, 0, 13}, Row{5, 7, 2},
                         Row{5, -1, 1}}) {
    add(order, row);
  }
  EXPECT_THAT(hand_out(order), ::testing::ElementsAre(Row{-3, 0, 13}, Row{5, 9, 10}, Row{5, 7, 12},
                                                      Row{5, 7, 2}, Row{5, -1, 11}, Row{5, -1, 1}));
  EXPECT_FALSE(order.next());
}

// Rows in several runs, each out of order and overlapping the others, come out as one order.
TEST(BootOrder, MergesRunsOfAnyOrder) {
  BootOrder order;
  std::vector<Row> rows;
  const std::int64_t count = 3 * BootOrder::RUN_ROWS + 17;
  for (std::int64_t id = 0; id < count; ++id) {
    // Descending within a run, interleaved across runs.
    rows.emplace_back((count - id) * 7 % 100'003, id % 3 == 0 ? -1 : id, id);
    add(order, rows.back());
  }
  EXPECT_EQ(order.size(), static_cast<std::size_t>(count));
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tuple(std::get<0>(a), -std::get<1>(a), -std::get<2>(a)) <
           std::tuple(std::get<0>(b), -std::get<1>(b), -std::get<2>(b));
  });
  EXPECT_EQ(hand_out(order), rows);
}

TEST(BootOrder, NoRowsHandsOutNothing) {
  BootOrder order;
  EXPECT_FALSE(order.next());
  EXPECT_FALSE(order.next());
}

}  // namespace
}  // namespace wakemark::history
