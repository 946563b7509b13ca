#include "history/record_reader.hpp"

#include <cerrno>
#include <cstring>

#include "history/record_decoder.hpp"

namespace wakemark::history {
LoginRecordReader LoginRecordReader::open(const std::string& path) {
  return LoginRecordReader(std::make_unique<FileByteSource>(path));
}

LoginRecordReader::LoginRecordReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)),
      buffer_(std::make_unique<std::array<std::byte, READ_BUFFER_SIZE>>()) {}

// The entry of the last record is decoded over, so its texts keep their storage.
const RecordResult& LoginRecordReader::decode(RecordBytes record) {
  auto* entry = std::get_if<LoginEntry>(&current_);
  if (entry == nullptr) {
    entry = &current_.emplace<LoginEntry>();
  }
  if (!decode_login_record_into(record, *entry, error_)) {
    current_.emplace<RecordError>(std::move(*error_));
  }
  return current_;
}

const RecordResult& LoginRecordReader::result(RecordResult value) {
  current_ = std::move(value);
  return current_;
}

const RecordResult& LoginRecordReader::next_record() {
  if (!buffer_) {
    return result(EndOfInput{});
  }
  if (end_pending_) {
    finish();
    return result(EndOfInput{});
  }
  for (;;) {
    if (collected_ == 0 && fill_level_ - read_position_ >= LOGIN_RECORD_SIZE) {
      // The whole record is in the buffer: decode it where it lies.
      const RecordBytes record(buffer_->data() + read_position_, LOGIN_RECORD_SIZE);
      read_position_ += LOGIN_RECORD_SIZE;
      return decode(record);
    }
    const std::size_t take = std::min(LOGIN_RECORD_SIZE - collected_, fill_level_ - read_position_);
    std::memcpy(record_.data() + collected_, buffer_->data() + read_position_, take);
    read_position_ += take;
    collected_ += take;
    if (collected_ == LOGIN_RECORD_SIZE) {
      collected_ = 0;
      return decode(RecordBytes(record_));
    }

    ReadOutcome outcome;
    do {
      outcome = source_->read(*buffer_);
    } while (outcome.error == EINTR);

    if (outcome.error != 0) {
      // The bytes collected so far stay: a transient error must not shift every later record
      // off the 384-byte grid. The next call goes on filling the same record.
      read_position_ = fill_level_ = 0;
      if (++consecutive_read_errors_ >= MAX_CONSECUTIVE_READ_ERRORS) {
        end_pending_ = true;  // the next call reports the end
      }
      return result(RecordError::os_read_error(outcome.error));
    }
    consecutive_read_errors_ = 0;
    if (outcome.count == 0) {
      if (collected_ == 0) {
        finish();
        return result(EndOfInput{});
      }
      collected_ = 0;
      end_pending_ = true;
      return result(RecordError::size_not_aligned());
    }
    read_position_ = 0;
    fill_level_ = outcome.count;
  }
}

void LoginRecordReader::finish() noexcept {
  buffer_.reset();
  if (source_) {
    source_->close();
  }
  read_position_ = fill_level_ = 0;
}

}  // namespace wakemark::history
