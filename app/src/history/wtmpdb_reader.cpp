#include "history/wtmpdb_reader.hpp"

#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <variant>

namespace wakemark::history {
namespace {

// A span time counts nanoseconds in 64 bits: about 292 years either side of 1970.
constexpr std::int64_t MAX_SPAN_MICROSECONDS = std::numeric_limits<std::int64_t>::max() / 1000;

// Whether a column of typeof() names NULL.
bool is_null(sqlite3_stmt* rows, int type_column) {
  return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(rows, type_column))) ==
         "null";
}

// A time column of one row (its type, then its value when an integer) as an instant, or why
// it cannot be one.
std::variant<Instant, std::string> instant_of(sqlite3_stmt* rows, int column, const char* name) {
  if (is_null(rows, column)) {
    return std::string(name) + " is NULL";
  }
  if (sqlite3_column_type(rows, column + 1) != SQLITE_INTEGER) {
    return std::string(name) + " is not an integer";
  }
  const sqlite3_int64 value = sqlite3_column_int64(rows, column + 1);
  if (value > MAX_SPAN_MICROSECONDS || value < -MAX_SPAN_MICROSECONDS) {
    return std::string(name) + " " + std::to_string(value) + " is out of range for a span time";
  }
  return Instant(std::chrono::microseconds(value));
}

}  // namespace

WtmpdbReader::WtmpdbReader(std::string path)
    : path_(std::move(path)),
      file_(std::make_unique<WtmpdbFile>(path_)),
      ranges_(std::make_unique<WtmpdbIdRanges>(*file_)) {}

const RecordResult& WtmpdbReader::next_record() {
  for (;;) {
    if (!errors_.empty()) {
      current_ = std::move(errors_.front());
      errors_.pop_front();
      return current_;
    }
    if (rows_left_) {
      // The rows of one range: its boots into boots_, the rows that make no entry into errors_.
      const WtmpdbIdRanges::Read read =
          ranges_->read_next([this](sqlite3_stmt* row) { take_row(row); });
      rows_left_ = read == WtmpdbIdRanges::Read::More;
      if (read == WtmpdbIdRanges::Read::Failed) {
        note_failure(ranges_->failure());
      }
      continue;
    }
    // Every row is read (or no more can be): the file is closed before the entries go out.
    if (file_) {
      finish();
    }
    if (std::optional<LoginEntry> entry = boots_.next_entry()) {
      current_ = *entry;
      return current_;
    }
    if (failure_event_) {
      current_ = std::move(*failure_event_);
      failure_event_.reset();
      return current_;
    }
    if (failure_) {
      fail_to_read_wtmpdb(path_, *failure_);
    }
    current_ = EndOfInput{};
    return current_;
  }
}

void WtmpdbReader::take_row(sqlite3_stmt* rows) {
  const sqlite3_int64 id = sqlite3_column_int64(rows, 0);
  if (sqlite3_column_type(rows, 1) != SQLITE_INTEGER) {
    errors_.emplace_back(RecordError::invalid_row(id, "Type is not an integer"));
    return;
  }
  const sqlite3_int64 type = sqlite3_column_int64(rows, 1);
  if (type != WTMPDB_BOOT_TIME) {
    errors_.emplace_back(RecordError::invalid_row(id, "unknown type " + std::to_string(type)));
    return;
  }
  auto login = instant_of(rows, 2, "Login");
  if (auto* cause = std::get_if<std::string>(&login)) {
    errors_.emplace_back(RecordError::invalid_row(id, std::move(*cause)));
    return;
  }
  // The boot is known even when its Logout is unusable: it ends as a boot with no recorded
  // shutdown would in wtmp.
  BootRow boot{.id = id, .login = std::get<Instant>(login), .logout = std::nullopt};
  if (!is_null(rows, 4)) {
    auto logout = instant_of(rows, 4, "Logout");
    if (auto* cause = std::get_if<std::string>(&logout)) {
      errors_.emplace_back(RecordError::invalid_row(id, std::move(*cause)));
    } else {
      boot.logout = std::get<Instant>(logout);
    }
  }
  boots_.add(boot);
}

void WtmpdbReader::note_failure(std::string reason) {
  // The entries of the rows read so far come out, then the event that says where the history
  // stops, then the fatal failure: no session may seem to end cleanly where the file could not
  // be read.
  failure_event_ = RecordError::unreadable_rows(ranges_->last_row(), reason);
  failure_ = std::move(reason);
  rows_left_ = false;
}

void WtmpdbReader::finish() noexcept {
  ranges_.reset();
  file_.reset();
}

}  // namespace wakemark::history
