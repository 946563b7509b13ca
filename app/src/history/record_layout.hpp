#pragma once

// The 384-byte login record (utmp(5), 64-bit glibc layout with 32-bit times), read
// little-endian from fixed offsets; no struct is ever laid over the bytes.
//
//   0 ut_type i16 | 2 pad | 4 ut_pid i32 | 8 ut_line[32] | 40 ut_id[4] | 44 ut_user[32]
//   76 ut_host[256] | 332 ut_exit 2 x i16 | 336 ut_session i32 | 340 tv_sec i32
//   344 tv_usec i32 | 348 ut_addr_v6[16] | 364 reserved[20]

#include <cstddef>
#include <cstdint>
#include <span>

namespace wakemark::history {

inline constexpr std::size_t LOGIN_RECORD_SIZE = 384;

inline constexpr std::size_t UT_TYPE_OFFSET = 0;
inline constexpr std::size_t UT_PID_OFFSET = 4;
inline constexpr std::size_t UT_LINE_OFFSET = 8;
inline constexpr std::size_t UT_LINE_SIZE = 32;
inline constexpr std::size_t UT_USER_OFFSET = 44;
inline constexpr std::size_t UT_USER_SIZE = 32;
inline constexpr std::size_t UT_HOST_OFFSET = 76;
inline constexpr std::size_t UT_HOST_SIZE = 256;
inline constexpr std::size_t UT_SESSION_OFFSET = 336;
inline constexpr std::size_t UT_TV_SEC_OFFSET = 340;
inline constexpr std::size_t UT_TV_USEC_OFFSET = 344;

using RecordBytes = std::span<const std::byte, LOGIN_RECORD_SIZE>;

inline std::uint32_t read_u32(RecordBytes record, std::size_t at) noexcept {
  const auto b = [&](std::size_t i) { return std::to_integer<std::uint32_t>(record[at + i]); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

inline std::int32_t read_i32(RecordBytes record, std::size_t at) noexcept {
  return static_cast<std::int32_t>(read_u32(record, at));
}

inline std::int16_t read_i16(RecordBytes record, std::size_t at) noexcept {
  const auto b = [&](std::size_t i) { return std::to_integer<std::uint16_t>(record[at + i]); };
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b(0) | b(1) << 8));
}

}  // namespace wakemark::history
