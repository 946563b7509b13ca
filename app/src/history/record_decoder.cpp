#include "history/record_decoder.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/utf8.hpp"

namespace wakemark::history {
namespace {

// Each check fills its part of the entry and is true, or sets the error that names the field
// and is false. The error is made only when a check fails: the common path never builds one.

// Where the first NUL of a field lies (its size when there is none), and whether a byte before
// it has its high bit set. Most texts are short ASCII followed by NULs, so a field is read a
// block at a time: sixteen bytes with SSE2, eight elsewhere. The fields are multiples of both.
struct TextExtent {
  std::size_t length;
  bool ascii;
};

#if defined(__SSE2__)
TextExtent text_extent(std::span<const std::byte> field) {
  unsigned high = 0;
  for (std::size_t at = 0; at < field.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field.data() + at));
    const auto zero =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
    const auto block_high = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (zero != 0) {
      const int first = std::countr_zero(zero);
      const unsigned before = (1u << first) - 1;
      return {at + static_cast<std::size_t>(first), (high | (block_high & before)) == 0};
    }
    high |= block_high;
  }
  return {field.size(), high == 0};
}
#else
constexpr std::uint64_t LOW_BITS = 0x0101010101010101;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

TextExtent text_extent(std::span<const std::byte> field) {
  static_assert(std::endian::native == std::endian::little,
                "text_extent reads words little-endian");
  std::uint64_t high = 0;
  for (std::size_t at = 0; at < field.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, field.data() + at, sizeof word);
    // The lowest flagged byte is the first NUL (little-endian); flags above it may be false.
    const std::uint64_t zero = (word - LOW_BITS) & ~word & HIGH_BITS;
    if (zero != 0) {
      const int bit = std::countr_zero(zero);
      const std::uint64_t before = bit == 7 ? 0 : (std::uint64_t{1} << (bit - 7)) - 1;
      return {at + static_cast<std::size_t>(bit / 8), (high | (word & before & HIGH_BITS)) == 0};
    }
    high |= word & HIGH_BITS;
  }
  return {field.size(), high == 0};
}
#endif

// The text before the first NUL, when there is a NUL and the text is well-formed UTF-8.
bool text_field(RecordBytes record, std::size_t offset, std::size_t size, RecordErrorKind kind,
                std::string_view& into, std::optional<RecordError>& error) {
  const auto field = std::span<const std::byte>(record).subspan(offset, size);
  const TextExtent extent = text_extent(field);
  const auto text = field.first(extent.length);
  if (extent.length == field.size() || (!extent.ascii && !is_valid_utf8(text))) {
    error = RecordError::invalid_field(kind, field);
    return false;
  }
  into = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
  return true;
}

// tv_usec may exceed a second and carries over; only a negative one is invalid.
bool time_field(RecordBytes record, Instant& into, std::optional<RecordError>& error) {
  const std::int64_t seconds = read_i32(record, UT_TV_SEC_OFFSET);
  const std::int64_t microseconds = read_i32(record, UT_TV_USEC_OFFSET);
  if (microseconds < 0) {
    error = RecordError::invalid_time(seconds, microseconds);
    return false;
  }
  // Both fit in 32 bits, so the sum cannot overflow 64.
  into = Instant(std::chrono::microseconds(seconds * 1'000'000 + microseconds));
  return true;
}

// "~" as the first line byte and exactly "shutdown" as the user.
bool is_shutdown(RecordBytes record) {
  static constexpr char SHUTDOWN_USER[] = "shutdown";  // with its NUL: nine bytes
  return record[UT_LINE_OFFSET] == std::byte{'~'} &&
         std::memcmp(record.data() + UT_USER_OFFSET, SHUTDOWN_USER, sizeof SHUTDOWN_USER) == 0;
}

}  // namespace

bool decode_login_record_into(RecordBytes record, LoginEntry& entry,
                              std::optional<RecordError>& error) {
  // The entry may hold another record's fields: what this kind does not set is emptied.
  entry = LoginEntry{};
  bool decoded = true;
  // The checks of each kind run in order, and the first that fails decides.
  const auto host = [&](std::string_view& into) {
    return text_field(record, UT_HOST_OFFSET, UT_HOST_SIZE, RecordErrorKind::InvalidHost, into,
                      error);
  };
  const auto line = [&] {
    return text_field(record, UT_LINE_OFFSET, UT_LINE_SIZE, RecordErrorKind::InvalidLine,
                      entry.line, error);
  };
  const auto user = [&] {
    return text_field(record, UT_USER_OFFSET, UT_USER_SIZE, RecordErrorKind::InvalidUser,
                      entry.user, error);
  };
  const auto time = [&] { return time_field(record, entry.time, error); };

  const std::int16_t type = read_i16(record, UT_TYPE_OFFSET);
  switch (type) {
    case 0:
      entry.kind = LoginEntryKind::Empty;
      break;
    case 1:
      decoded = host(entry.kernel_version) && time();
      entry.kind = is_shutdown(record) ? LoginEntryKind::Shutdown : LoginEntryKind::RunLevel;
      break;
    case 2:
      entry.kind = LoginEntryKind::Boot;
      decoded = host(entry.kernel_version) && time();
      break;
    case 3:
      entry.kind = LoginEntryKind::NewTime;
      decoded = time();
      break;
    case 4:
      entry.kind = LoginEntryKind::OldTime;
      decoded = time();
      break;
    case 5:
    case 6:
      entry.kind = type == 5 ? LoginEntryKind::InitProcess : LoginEntryKind::LoginProcess;
      entry.pid = read_i32(record, UT_PID_OFFSET);
      decoded = time();
      break;
    case 7:
      entry.kind = LoginEntryKind::UserProcess;
      entry.pid = read_i32(record, UT_PID_OFFSET);
      entry.session = read_i32(record, UT_SESSION_OFFSET);
      decoded = line() && user() && host(entry.host) && time();
      break;
    case 8:
      entry.kind = LoginEntryKind::DeadProcess;
      entry.pid = read_i32(record, UT_PID_OFFSET);
      decoded = line() && time();
      break;
    case 9:
      entry.kind = LoginEntryKind::Accounting;
      break;
    default:
      error = RecordError::unknown_type(type);
      decoded = false;
  }
  return decoded;
}

DecodeResult decode_login_record(RecordBytes record) {
  LoginEntry entry;
  std::optional<RecordError> error;
  if (!decode_login_record_into(record, entry, error)) {
    return std::move(*error);
  }
  return entry;
}

}  // namespace wakemark::history
