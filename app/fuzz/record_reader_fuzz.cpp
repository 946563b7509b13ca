// The reader over arbitrary bytes delivered in arbitrary pieces (the first input bytes choose
// the read sizes and injected errors) ends, and yields one result per whole record.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "login_records/record_reader.hpp"

using namespace wakemark::login_records;

namespace {

class FuzzSource final : public ByteSource {
 public:
  FuzzSource(const std::uint8_t* pattern, std::size_t pattern_size, const std::uint8_t* data, std::size_t size)
      : pattern_(pattern), pattern_size_(pattern_size), data_(data), size_(size) {}

  ReadOutcome read(std::span<std::byte> into) noexcept override {
    const std::uint8_t step = pattern_size_ == 0 ? 0 : pattern_[calls_++ % pattern_size_];
    // A signal interrupts a read now and then, not every read for ever.
    if (step == 0xFF && ++interruptions_in_a_row_ <= 2) {
      return {0, EINTR};
    }
    interruptions_in_a_row_ = 0;
    if (step == 0xFE) {
      return {0, EIO};
    }
    const std::size_t want = step == 0 ? into.size() : std::min<std::size_t>(step, into.size());
    const std::size_t n = std::min(want, size_ - position_);
    std::memcpy(into.data(), data_ + position_, n);
    position_ += n;
    return {n, 0};
  }
  void close() noexcept override {}

 private:
  const std::uint8_t* pattern_;
  std::size_t pattern_size_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::size_t calls_ = 0;
  int interruptions_in_a_row_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t pattern_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* body = data + 1 + pattern_size;
  const std::size_t body_size = size == 0 ? 0 : size - 1 - pattern_size;
  LoginRecordReader reader(std::make_unique<FuzzSource>(data + 1, pattern_size, body, body_size));
  std::size_t results = 0;
  while (!std::holds_alternative<EndOfInput>(reader.next_record())) {
    // Each result consumes a record, a truncated tail or a failed read: a bounded count.
    if (++results > body_size / LOGIN_RECORD_SIZE + 1 + 4 * (body_size + 1)) {
      __builtin_trap();
    }
  }
  return 0;
}
