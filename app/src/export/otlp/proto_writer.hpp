#pragma once

// Protobuf wire format, written straight into sized room: tags, varints, fixed-width numbers and
// length-delimited fields. Nested messages are written after their size, which the caller
// computes with the matching *_size functions, so nothing is built twice in memory.
//   ProtoWriter out(room.data());   // room sized by the *_size functions
//   out.string_field(5, "session");
//   out.message_header(15, status_size); ...status fields...

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wakemark::span_export::proto {

enum class WireType : std::uint32_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

[[nodiscard]] constexpr std::size_t varint_size(std::uint64_t value) noexcept {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Field numbers below 16 take a one-byte tag, the only ones OTLP traces use.
[[nodiscard]] constexpr std::size_t tag_size(std::uint32_t field) noexcept {
  return varint_size(std::uint64_t{field} << 3);
}

// Sizes of whole fields (tag included), as the writer below writes them.
[[nodiscard]] constexpr std::size_t length_delimited_size(std::uint32_t field,
                                                          std::size_t length) noexcept {
  return tag_size(field) + varint_size(length) + length;
}
[[nodiscard]] constexpr std::size_t varint_field_size(std::uint32_t field,
                                                      std::uint64_t value) noexcept {
  return tag_size(field) + varint_size(value);
}
[[nodiscard]] constexpr std::size_t fixed64_field_size(std::uint32_t field) noexcept {
  return tag_size(field) + 8;
}

// Writes at a cursor into room the caller has sized exactly (the *_size functions): no
// capacity checks on the way.
class ProtoWriter {
 public:
  explicit ProtoWriter(char* at) : at_(at) {}

  void varint(std::uint64_t value) {
    while (value >= 0x80) {
      *at_++ = static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    *at_++ = static_cast<char>(value);
  }
  void tag(std::uint32_t field, WireType type) {
    varint((std::uint64_t{field} << 3) | static_cast<std::uint32_t>(type));
  }
  void varint_field(std::uint32_t field, std::uint64_t value) {
    tag(field, WireType::Varint);
    varint(value);
  }
  void fixed64_field(std::uint32_t field, std::uint64_t value) {
    tag(field, WireType::Fixed64);
    for (int i = 0; i < 8; ++i) {
      *at_++ = static_cast<char>(value >> (8 * i));  // little-endian on the wire
    }
  }
  void double_field(std::uint32_t field, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    fixed64_field(field, bits);
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    message_header(field, bytes.size());
    raw(bytes);
  }
  void string_field(std::uint32_t field, std::string_view text) { bytes_field(field, text); }
  // The tag and length of a nested message; its fields follow.
  void message_header(std::uint32_t field, std::size_t length) {
    tag(field, WireType::LengthDelimited);
    varint(length);
  }
  void raw(std::string_view bytes) {
    if (!bytes.empty()) {
      std::memcpy(at_, bytes.data(), bytes.size());
      at_ += bytes.size();
    }
  }
  [[nodiscard]] const char* cursor() const noexcept { return at_; }

 private:
  char* at_;
};

}  // namespace wakemark::span_export::proto
