#pragma once

// Where the record reader's bytes come from: the file, or a scripted source in tests.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace wakemark::history {

struct ReadOutcome {
  std::size_t count = 0;  // bytes read; 0 with error 0 is the end of the file
  int error = 0;          // errno of a failed read (EINTR included), else 0
};

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // One read call for up to into.size() bytes.
  virtual ReadOutcome read(std::span<std::byte> into) noexcept = 0;
  // Releases the underlying file; a failure to close is ignored.
  virtual void close() noexcept = 0;
};

// A file opened read-only: never created, truncated, locked or written.
class FileByteSource final : public ByteSource {
 public:
  // The path is used verbatim. A file that cannot be opened is a fatal failure, whose text ends
  // with `when_missing` when no file is there.
  explicit FileByteSource(const std::string& path, std::string_view when_missing = {});
  ~FileByteSource() override;

  ReadOutcome read(std::span<std::byte> into) noexcept override;
  void close() noexcept override;

  // Reads the file's first bytes without moving its read position, so that read() still
  // starts at byte 0. Returns how many it read; 0 where that cannot be done (a FIFO).
  std::size_t read_start(std::span<std::byte> into) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace wakemark::history
