/*
 * Assembles fixed 384-byte login records and joins them into wtmp files for tests. Setters write
 * little-endian numbers and NUL-padded text at fixed offsets into a zeroed array and return the
 * record, so calls chain. Finished records are appended to one string in call order, and that
 * string can be written into a temporary directory that lasts until the process exits.
 */
#include "support/wtmp_builder.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace wakemark::testing {
namespace {

// Text of exactly `size` bytes fits and leaves no terminating NUL: a 32-byte line is accepted, a
// 33-byte one throws.
void put_text(std::array<std::byte, 384>& bytes, std::size_t offset, std::size_t size,
              std::string_view text) {
  if (text.size() > size) {
    throw std::invalid_argument("text longer than its field");
  }
  // Clears what an earlier, longer value left behind when a field is set twice.
  std::memset(bytes.data() + offset, 0, size);
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

}  // namespace

RecordBuilder& RecordBuilder::put_i32(std::size_t offset, std::int32_t value) {
  // Unsigned shifts fix the byte order whatever the host's: 4242 is 0x1092 and is stored as 92 10
  // 00 00, while -1 becomes four FF bytes.
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes_[offset + i] = static_cast<std::byte>((u >> (8 * i)) & 0xFF);
  }
  return *this;
}

RecordBuilder& RecordBuilder::type(std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  bytes_[0] = static_cast<std::byte>(u & 0xFF);
  bytes_[1] = static_cast<std::byte>(u >> 8);
  return *this;
}

RecordBuilder& RecordBuilder::pid(std::int32_t value) {
  return put_i32(4, value);
}
RecordBuilder& RecordBuilder::line(std::string_view text) {
  put_text(bytes_, 8, 32, text);
  return *this;
}
RecordBuilder& RecordBuilder::user(std::string_view text) {
  put_text(bytes_, 44, 32, text);
  return *this;
}
RecordBuilder& RecordBuilder::host(std::string_view text) {
  put_text(bytes_, 76, 256, text);
  return *this;
}
RecordBuilder& RecordBuilder::session(std::int32_t value) {
  return put_i32(336, value);
}
RecordBuilder& RecordBuilder::time(std::int32_t tv_sec, std::int32_t tv_usec) {
  put_i32(340, tv_sec);
  return put_i32(344, tv_usec);
}
// Overwrites only the given bytes, without padding; the caller keeps offset plus length within
// 384.
RecordBuilder& RecordBuilder::raw(std::size_t offset, std::string_view bytes) {
  std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  return *this;
}

RecordBuilder boot_record(std::int32_t tv_sec, std::int32_t tv_usec) {
  return RecordBuilder()
      .type(2)
      .line("~")
      .user("reboot")
      .host("6.1.0-18-amd64")
      .time(tv_sec, tv_usec);
}

RecordBuilder shutdown_record(std::int32_t tv_sec, std::int32_t tv_usec) {
  return RecordBuilder()
      .type(1)
      .line("~~")
      .user("shutdown")
      .host("6.1.0-18-amd64")
      .time(tv_sec, tv_usec);
}

WtmpBuilder& WtmpBuilder::record(const RecordBuilder& record) {
  bytes_ += record.str();
  return *this;
}
WtmpBuilder& WtmpBuilder::boot(std::int32_t s, std::int32_t us) {
  return record(boot_record(s, us));
}
WtmpBuilder& WtmpBuilder::shutdown(std::int32_t s, std::int32_t us) {
  return record(shutdown_record(s, us));
}
WtmpBuilder& WtmpBuilder::run_level(std::int32_t s) {
  return record(
      RecordBuilder().type(1).pid(53).line("~").user("runlevel").host("6.1.0-18-amd64").time(s));
}
WtmpBuilder& WtmpBuilder::user_process(std::int32_t s, std::string_view user) {
  return record(RecordBuilder()
                    .type(7)
                    .pid(4242)
                    .line("pts/0")
                    .user(user)
                    .host("10.0.0.7")
                    .session(4242)
                    .time(s));
}
WtmpBuilder& WtmpBuilder::unknown_type(std::int16_t type) {
  return record(RecordBuilder().type(type));
}
WtmpBuilder& WtmpBuilder::partial(std::size_t size) {
  // substr stops at the end of the record, so 100 gives its first 100 bytes and anything from 384
  // up gives a whole one. A record added afterwards would start off the 384-byte grid.
  bytes_ += boot_record(1).str().substr(0, size);
  return *this;
}

namespace {

// Removes the test's temporary directories when the test process exits.
struct TemporaryDirectories {
  ~TemporaryDirectories() {
    for (const std::string& path : paths) {
      std::error_code ignored;
      // The error_code overload reports file system errors without throwing, since an exception
      // leaving a destructor would end the process.
      std::filesystem::remove_all(path, ignored);
    }
  }
  std::vector<std::string> paths;
};

TemporaryDirectories temporary_directories;

}  // namespace

std::string make_temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the string holds the
  // real name afterwards.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/wakemark-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  temporary_directories.paths.push_back(pattern);
  return pattern;
}

std::string WtmpBuilder::write_temporary() const {
  const std::string path = make_temporary_directory() + "/wtmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  return path;
}

}  // namespace wakemark::testing
