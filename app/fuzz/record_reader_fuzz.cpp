// The reader over arbitrary bytes delivered in arbitrary pieces, with interruptions and
// failed reads in between (the first input bytes choose them): it reports each failed read
// once and otherwise yields exactly what decoding each whole 384-byte record in one piece
// gives, then "size not aligned" for a truncated tail, then the end.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "history/record_decoder.hpp"
#include "history/record_reader.hpp"

using namespace wakemark::history;

namespace {

class FuzzSource final : public ByteSource {
 public:
  FuzzSource(const std::uint8_t* pattern, std::size_t pattern_size, const std::uint8_t* data,
             std::size_t size)
      : pattern_(pattern), pattern_size_(pattern_size), data_(data), size_(size) {}

  ReadOutcome read(std::span<std::byte> into) noexcept override {
    const std::uint8_t step = pattern_size_ == 0 ? 0 : pattern_[calls_++ % pattern_size_];
    // A signal interrupts a read now and then, not every read for ever.
    if (step == 0xFF && ++interruptions_in_a_row_ <= 2) {
      return {0, EINTR};
    }
    interruptions_in_a_row_ = 0;
    // Failed reads stay below the reader's bound on errors in a row, so none ends the pass.
    if (step == 0xFE && failures_in_a_row_ + 1 < MAX_CONSECUTIVE_READ_ERRORS) {
      ++failures_in_a_row_;
      ++failures_;
      return {0, EIO};
    }
    failures_in_a_row_ = 0;
    const std::size_t want = step == 0 ? into.size() : std::min<std::size_t>(step, into.size());
    const std::size_t n = std::min(want, size_ - position_);
    std::memcpy(into.data(), data_ + position_, n);
    position_ += n;
    return {n, 0};
  }
  void close() noexcept override {}
  [[nodiscard]] std::size_t failures() const noexcept { return failures_; }

 private:
  const std::uint8_t* pattern_;
  std::size_t pattern_size_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::size_t calls_ = 0;
  int interruptions_in_a_row_ = 0;
  int failures_in_a_row_ = 0;
  std::size_t failures_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t pattern_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* body = data + 1 + pattern_size;
  const std::size_t body_size = size == 0 ? 0 : size - 1 - pattern_size;
  auto owned_source = std::make_unique<FuzzSource>(data + 1, pattern_size, body, body_size);
  const FuzzSource& source = *owned_source;
  LoginRecordReader reader(std::move(owned_source));

  // An entry's texts view the reader's buffer until its next call: kept ones view copies.
  std::vector<RecordResult> results;
  std::deque<std::string> texts;
  const auto keep = [&texts](std::string_view& text) { text = texts.emplace_back(text); };
  for (RecordResult r = reader.next_record(); !std::holds_alternative<EndOfInput>(r);
       r = reader.next_record()) {
    // Each read that delivers a byte may follow up to the bound less one failed reads, each a
    // result; past that many results, no end is in sight.
    if (results.size() > static_cast<std::size_t>(MAX_CONSECUTIVE_READ_ERRORS) * (body_size + 2)) {
      __builtin_trap();
    }
    if (auto* entry = std::get_if<LoginEntry>(&r)) {
      keep(entry->line);
      keep(entry->user);
      keep(entry->host);
      keep(entry->kernel_version);
    }
    results.push_back(std::move(r));
  }

  std::vector<RecordResult> expected;
  for (std::size_t offset = 0; offset + LOGIN_RECORD_SIZE <= body_size;
       offset += LOGIN_RECORD_SIZE) {
    std::visit([&](auto&& decoded) { expected.emplace_back(std::move(decoded)); },
               decode_login_record(RecordBytes(reinterpret_cast<const std::byte*>(body) + offset,
                                               LOGIN_RECORD_SIZE)));
  }
  if (body_size % LOGIN_RECORD_SIZE != 0) {
    expected.emplace_back(RecordError::size_not_aligned());
  }
  std::size_t failed_reads = 0;
  std::vector<RecordResult> others;
  for (RecordResult& r : results) {
    const auto* error = std::get_if<RecordError>(&r);
    if (error != nullptr && *error == RecordError::os_read_error(EIO)) {
      ++failed_reads;
    } else {
      others.push_back(std::move(r));
    }
  }
  if (failed_reads != source.failures() || others != expected) {
    __builtin_trap();
  }
  return 0;
}
