#include "history/boot_order.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace wakemark::history {
namespace {

// Below every time a row can hold (span times stay within about 292 years of 1970), so that a
// boot without a shutdown goes after those of the same Login with one.
constexpr std::int64_t NO_LOGOUT = std::numeric_limits<std::int64_t>::min();

}  // namespace

bool BootOrder::goes_before(const Packed& a, const Packed& b) noexcept {
  if (a.login != b.login) {
    return a.login < b.login;
  }
  if (a.logout != b.logout) {
    return a.logout > b.logout;
  }
  return a.id > b.id;
}

void BootOrder::add(const BootRow& row) {
  if (runs_.empty() || runs_.back().size() == RUN_ROWS) {
    runs_.emplace_back();
  }
  runs_.back().push_back({row.login.time_since_epoch().count(),
                          row.logout ? row.logout->time_since_epoch().count() : NO_LOGOUT, row.id});
  ++rows_;
}

void BootOrder::start_merge() {
  merging_ = true;
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    // A history written in time order, the usual case, needs no sort.
    if (!std::is_sorted(runs_[run].begin(), runs_[run].end(), goes_before)) {
      std::sort(runs_[run].begin(), runs_[run].end(), goes_before);
    }
    heap_.push_back({run, 0});
  }
  std::make_heap(heap_.begin(), heap_.end(),
                 [this](const Cursor& a, const Cursor& b) { return comes_later(a, b); });
}

bool BootOrder::comes_later(const Cursor& a, const Cursor& b) const {
  return goes_before(runs_[b.run][b.position], runs_[a.run][a.position]);
}

std::optional<BootRow> BootOrder::next() {
  if (!merging_) {
    start_merge();
  }
  if (heap_.empty()) {
    return std::nullopt;
  }
  const auto later = [this](const Cursor& a, const Cursor& b) { return comes_later(a, b); };
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Cursor& cursor = heap_.back();
  const Packed packed = runs_[cursor.run][cursor.position];
  if (++cursor.position < runs_[cursor.run].size()) {
    std::push_heap(heap_.begin(), heap_.end(), later);
  } else {
    // A run handed out whole frees its memory at once.
    std::vector<Packed>().swap(runs_[cursor.run]);
    heap_.pop_back();
  }
  BootRow row{.id = packed.id,
              .login = Instant(std::chrono::microseconds(packed.login)),
              .logout = std::nullopt};
  if (packed.logout != NO_LOGOUT) {
    row.logout = Instant(std::chrono::microseconds(packed.logout));
  }
  return row;
}

std::optional<LoginEntry> BootOrder::next_entry() {
  LoginEntry entry;
  if (pending_logout_) {
    entry.kind = LoginEntryKind::Shutdown;
    entry.time = *std::exchange(pending_logout_, std::nullopt);
    return entry;
  }
  const std::optional<BootRow> row = next();
  if (!row) {
    return std::nullopt;
  }
  entry.kind = LoginEntryKind::Boot;
  entry.time = row->login;
  pending_logout_ = row->logout;
  return entry;
}

}  // namespace wakemark::history
