/*
 * Checks and repairs UTF-8 on top of one function, sequence_length, which judges the single
 * sequence at a position. The validator stops at the first 0 it returns, while to_utf8_lossy
 * writes a replacement and goes on. Both advance by at least one byte per round, so they end on
 * any input, and empty text is valid.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace wakemark {
namespace {

// Length of the well-formed sequence at `at`, or 0 when it is ill-formed (Unicode Table 3-7).
std::size_t sequence_length(const unsigned char* p, std::size_t available) noexcept {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      second_low = 0xA0;  // overlong below U+0800
    } else if (lead == 0xED) {
      second_high = 0x9F;  // surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      second_low = 0x90;  // overlong below U+10000
    } else if (lead == 0xF4) {
      second_high = 0x8F;  // above U+10FFFF
    }
  } else {
    return 0;
  }
  // The length is tested first so that p[1] is not read past the end. The narrowed range of the
  // second byte is what rejects E0 80 80: 0x80 lies below 0xA0.
  if (available < length || p[1] < second_low || p[1] > second_high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::span<const std::byte> bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    // Runs of ASCII are the common case in login records.
    while (i < size && p[i] < 0x80) {
      ++i;
    }
    if (i == size) {
      break;
    }
    const std::size_t length = sequence_length(p + i, size - i);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
  return is_valid_utf8(std::as_bytes(std::span(text.data(), text.size())));
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = sequence_length(p + i, text.size() - i);
    if (length == 0) {
      // These three bytes are U+FFFD. One stands for each rejected byte, not for each broken
      // sequence, so a text cut off after E2 82 ends in two of them, and the result can be longer
      // than the input.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace wakemark
