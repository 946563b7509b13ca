#pragma once

// Builds login records and whole wtmp files byte by byte, in the on-disk layout.
//   std::string file = WtmpBuilder().boot(100).shutdown(200).bytes();

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wakemark::testing {

class RecordBuilder {
 public:
  RecordBuilder() { bytes_.fill(std::byte{0}); }

  RecordBuilder& type(std::int16_t value);
  RecordBuilder& pid(std::int32_t value);
  RecordBuilder& line(std::string_view text);  // NUL-padded; may fill the field entirely
  RecordBuilder& user(std::string_view text);
  RecordBuilder& host(std::string_view text);
  RecordBuilder& session(std::int32_t value);
  RecordBuilder& time(std::int32_t tv_sec, std::int32_t tv_usec = 0);
  RecordBuilder& raw(std::size_t offset, std::string_view bytes);

  const std::array<std::byte, 384>& bytes() const { return bytes_; }
  std::string str() const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }

 private:
  RecordBuilder& put_i32(std::size_t offset, std::int32_t value);
  std::array<std::byte, 384> bytes_;
};

RecordBuilder boot_record(std::int32_t tv_sec, std::int32_t tv_usec = 0);
RecordBuilder shutdown_record(std::int32_t tv_sec, std::int32_t tv_usec = 0);

class WtmpBuilder {
 public:
  WtmpBuilder& record(const RecordBuilder& record);
  WtmpBuilder& boot(std::int32_t tv_sec, std::int32_t tv_usec = 0);
  WtmpBuilder& shutdown(std::int32_t tv_sec, std::int32_t tv_usec = 0);
  WtmpBuilder& run_level(std::int32_t tv_sec);
  WtmpBuilder& user_process(std::int32_t tv_sec, std::string_view user);
  WtmpBuilder& unknown_type(std::int16_t type);
  WtmpBuilder& partial(std::size_t size);  // a truncated tail of `size` bytes

  const std::string& bytes() const { return bytes_; }
  // Writes the file into a fresh temporary directory and returns its path.
  std::string write_temporary() const;

 private:
  std::string bytes_;
};

// A fresh directory under the system's temporary directory, removed when the process exits.
std::string make_temporary_directory();

}  // namespace wakemark::testing
