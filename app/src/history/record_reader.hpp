#pragma once

// Cuts the login-accounting file into 384-byte records through one 8192-byte buffer and
// decodes each one.
//   LoginRecordReader reader = LoginRecordReader::open(path);   // fatal if it cannot
//   for (RecordResult r = reader.next_record(); !std::holds_alternative<EndOfInput>(r); ...)

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "history/byte_source.hpp"
#include "history/login_entry.hpp"
#include "history/login_history.hpp"
#include "history/record_error.hpp"
#include "history/record_layout.hpp"

namespace wakemark::history {

inline constexpr std::size_t READ_BUFFER_SIZE = 8192;

// An OS read error that every read meets (a directory, a dead device) would otherwise keep the
// pass going for ever: after this many failed reads in a row, with no byte read between them,
// the reader reports end of input.
inline constexpr int MAX_CONSECUTIVE_READ_ERRORS = 3;

class LoginRecordReader final : public LoginHistory {
 public:
  // Opens the file read-only; the path is taken verbatim. Fatal failure when it cannot.
  [[nodiscard]] static LoginRecordReader open(const std::string& path);
  // Reads through the given source instead (tests).
  explicit LoginRecordReader(std::unique_ptr<ByteSource> source);
  LoginRecordReader(LoginRecordReader&&) = default;
  LoginRecordReader& operator=(LoginRecordReader&&) = default;

  // Exactly one of an entry, a record error or the end of input. A failed read is reported
  // on its own; the bytes of the record it interrupted are kept, so records stay aligned to
  // the start of the file. At the end of input the buffer is released and the file closed.
  // REQUIRES: no call after EndOfInput.
  [[nodiscard]] const RecordResult& next_record() override;
  [[nodiscard]] HistoryFormat format() const noexcept override { return HistoryFormat::Wtmp; }

 private:
  void finish() noexcept;
  const RecordResult& decode(RecordBytes record);
  const RecordResult& result(RecordResult value);

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<std::array<std::byte, READ_BUFFER_SIZE>> buffer_;
  std::size_t read_position_ = 0;
  std::size_t fill_level_ = 0;
  std::array<std::byte, LOGIN_RECORD_SIZE> record_{};
  std::size_t collected_ = 0;  // bytes of the current record in record_; kept across read errors
  int consecutive_read_errors_ = 0;
  bool end_pending_ = false;  // the file has ended (or given up): next call is the end
  RecordResult current_{std::in_place_type<LoginEntry>};  // what next_record() handed out last
  std::optional<RecordError> error_;                      // why the last record failed to decode
};

}  // namespace wakemark::history
