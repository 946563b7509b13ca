#pragma once

// Protobuf wire format, written straight into a string: tags, varints, fixed-width numbers and
// length-delimited fields. Nested messages are written after their size, which the caller
// computes with the matching *_size functions, so nothing is built twice in memory.
//   ProtoWriter out(buffer);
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
[[nodiscard]] constexpr std::size_t length_delimited_size(std::uint32_t field, std::size_t length) noexcept {
  return tag_size(field) + varint_size(length) + length;
}
[[nodiscard]] constexpr std::size_t varint_field_size(std::uint32_t field, std::uint64_t value) noexcept {
  return tag_size(field) + varint_size(value);
}
[[nodiscard]] constexpr std::size_t fixed64_field_size(std::uint32_t field) noexcept { return tag_size(field) + 8; }

class ProtoWriter {
 public:
  explicit ProtoWriter(std::string& out) : out_(out) {}

  void varint(std::uint64_t value) {
    char bytes[10];
    std::size_t n = 0;
    while (value >= 0x80) {
      bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    bytes[n++] = static_cast<char>(value);
    out_.append(bytes, n);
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
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<char>(value >> (8 * i));  // little-endian on the wire
    }
    out_.append(bytes, 8);
  }
  void double_field(std::uint32_t field, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    fixed64_field(field, bits);
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    message_header(field, bytes.size());
    out_.append(bytes);
  }
  void string_field(std::uint32_t field, std::string_view text) { bytes_field(field, text); }
  // The tag and length of a nested message; its fields follow.
  void message_header(std::uint32_t field, std::size_t length) {
    tag(field, WireType::LengthDelimited);
    varint(length);
  }
  void raw(std::string_view bytes) { out_.append(bytes); }

 private:
  std::string& out_;
};

}  // namespace wakemark::span_export::proto
