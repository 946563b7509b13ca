/*
 * Picks the reader for a history path, judging the path first and the file's opening bytes second.
 * What is not a journal is opened once as a byte source: SQLite's header sends the path on to the
 * database reader, and anything else leaves that same open source with the wtmp reader.
 */
#include "history/login_history.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "history/byte_source.hpp"
#include "history/journal_history.hpp"
#include "history/record_reader.hpp"
#include "history/wtmpdb_reader.hpp"

namespace wakemark::history {
namespace {

// The first 16 bytes of every SQLite 3 database. No wtmp file starts with them: as a record,
// "SQ" would be the unknown type 20819.
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};

bool is_sqlite_header(const std::array<std::byte, SQLITE_HEADER.size()>& start);

bool starts_with_sqlite_header(FileByteSource& source) {
  std::array<std::byte, SQLITE_HEADER.size()> start{};
  return source.read_start(start) == start.size() && is_sqlite_header(start);
}

bool is_sqlite_header(const std::array<std::byte, SQLITE_HEADER.size()>& start) {
  return std::equal(start.begin(), start.end(), SQLITE_HEADER.begin(),
                    [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
}

}  // namespace

std::optional<bool> begins_with_sqlite_header(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::array<std::byte, SQLITE_HEADER.size()> start{};
  // A file of 10 bytes gives 10, not 16, and a failed read gives -1: both answer false, while
  // nullopt is kept for a failed open.
  const bool whole = ::read(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size());
  ::close(fd);
  return whole && is_sqlite_header(start);
}

std::unique_ptr<LoginHistory> open_login_history(const std::string& path,
                                                 std::string_view when_missing) {
  if (names_journal(path)) {
    return JournalHistory::open(path);
  }
  auto source =
      std::make_unique<FileByteSource>(path, when_missing);  // fatal() when it cannot be opened
  if (starts_with_sqlite_header(*source)) {
    // Closed before the database reader gets the path: closing any descriptor of a file drops the
    // process's POSIX locks on it, including those SQLite takes.
    source->close();
    return std::make_unique<WtmpdbReader>(path);
  }
  return std::make_unique<LoginRecordReader>(std::move(source));
}

}  // namespace wakemark::history
