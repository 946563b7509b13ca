/*
 * Builds the record errors and turns them into text. The factories put what each kind carries into
 * a few shared slots, and message() reads them back by kind, so a slot's meaning must change in
 * both places together. Slots that a kind does not use keep their defaults, which also keeps
 * equality between errors exact.
 */
#include "history/record_error.hpp"

#include "io/os_error.hpp"

namespace wakemark::history {
namespace {

// Decimal values, so unprintable bytes stay readable: 0x74 0x00 gives "[116, 0]", and no bytes
// give "[]".
std::string byte_list(const std::vector<std::byte>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      out += ", ";
    }
    out += std::to_string(std::to_integer<unsigned>(bytes[i]));
  }
  return out + "]";
}

}  // namespace

RecordError RecordError::unknown_type(std::int16_t type) {
  RecordError error(RecordErrorKind::UnknownType);
  error.first_ = type;
  return error;
}

RecordError RecordError::invalid_time(std::int64_t tv_sec, std::int64_t tv_usec) {
  RecordError error(RecordErrorKind::InvalidTime);
  error.first_ = tv_sec;
  error.second_ = tv_usec;
  return error;
}

// The bytes are copied because the reader reuses its record storage while the error may be kept.
// Only the line, user and host kinds have their field printed by message().
RecordError RecordError::invalid_field(RecordErrorKind kind, std::span<const std::byte> field) {
  RecordError error(kind);
  error.field_.assign(field.begin(), field.end());
  return error;
}

// REQUIRES: a nonzero error_number, since 0 would equal size_not_aligned() and read as such.
RecordError RecordError::os_read_error(int error_number) {
  RecordError error(RecordErrorKind::ReadError);
  error.first_ = error_number;
  return error;
}

RecordError RecordError::size_not_aligned() {
  return RecordError(RecordErrorKind::ReadError);
}

RecordError RecordError::invalid_row(std::int64_t id, std::string cause) {
  RecordError error(RecordErrorKind::InvalidRow);
  error.first_ = id;
  error.cause_ = std::move(cause);
  return error;
}

RecordError RecordError::unreadable_rows(std::optional<std::int64_t> after_id, std::string reason) {
  RecordError error(RecordErrorKind::UnreadableRows);
  error.first_ = after_id.value_or(0);
  // Tells "after row 0" from "no row read", which both leave 0 in first_.
  error.has_row_ = after_id.has_value();
  error.cause_ = std::move(reason);
  return error;
}

RecordError RecordError::unreadable_journal(std::string reason) {
  RecordError error(RecordErrorKind::UnreadableJournal);
  error.cause_ = std::move(reason);
  return error;
}

std::string RecordError::message() const {
  switch (kind_) {
    case RecordErrorKind::UnknownType:
      return "unknown type " + std::to_string(first_);
    case RecordErrorKind::InvalidTime:
      return "invalid time value timeval { tv_sec: " + std::to_string(first_) +
             ", tv_usec: " + std::to_string(second_) + " }";
    case RecordErrorKind::InvalidLine:
      return "invalid line value `" + byte_list(field_) + "`";
    case RecordErrorKind::InvalidUser:
      return "invalid user value `" + byte_list(field_) + "`";
    case RecordErrorKind::InvalidHost:
      return "invalid host value `" + byte_list(field_) + "`";
    case RecordErrorKind::InvalidRow:
      return "row " + std::to_string(first_) + ": " + cause_;
    case RecordErrorKind::UnreadableRows:
      return (has_row_ ? "rows after row " + std::to_string(first_) : std::string("rows")) +
             " could not be read: " + cause_;
    case RecordErrorKind::UnreadableJournal:
      return cause_;
    case RecordErrorKind::ReadError:
      break;
  }
  // Only ReadError gets here. The cast loses nothing, as os_read_error() stored an int.
  return first_ == 0 ? "size not aligned" : io::os_error_text(static_cast<int>(first_));
}

}  // namespace wakemark::history
