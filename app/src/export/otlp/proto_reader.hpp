#pragma once

// Protobuf wire format, read field by field: enough for the collector's two small answers,
// without a protobuf runtime. Fields of unknown number are skipped; groups (long deprecated) and
// anything truncated or malformed make the whole message unreadable.
//   ProtoReader in(bytes);
//   while (auto field = in.next()) { if (field->number == 2) text = field->bytes; }
//   if (!in.ok()) ...   // malformed

#include <cstdint>
#include <optional>
#include <string_view>

namespace wakemark::span_export::proto {

struct ProtoField {
  std::uint32_t number = 0;
  std::uint64_t varint = 0;  // for a varint field
  std::string_view bytes;    // for a length-delimited field
  bool is_varint = false;
  bool is_bytes = false;
};

class ProtoReader {
 public:
  explicit ProtoReader(std::string_view message) noexcept : rest_(message) {}

  // The next field, or nothing at the end or at a malformed field (then ok() is false).
  [[nodiscard]] std::optional<ProtoField> next() noexcept {
    if (rest_.empty() || !ok_) {
      return std::nullopt;
    }
    const std::optional<std::uint64_t> tag = varint();
    if (!tag || (*tag >> 3) == 0 || (*tag >> 3) > 0x1fffffff) {
      return broken();
    }
    ProtoField field;
    field.number = static_cast<std::uint32_t>(*tag >> 3);
    switch (*tag & 7) {
      case 0: {
        const std::optional<std::uint64_t> value = varint();
        if (!value) {
          return broken();
        }
        field.varint = *value;
        field.is_varint = true;
        return field;
      }
      case 1:
        return skip(8) ? std::optional(field) : broken();
      case 2: {
        const std::optional<std::uint64_t> length = varint();
        if (!length || *length > rest_.size()) {
          return broken();
        }
        field.bytes = rest_.substr(0, static_cast<std::size_t>(*length));
        field.is_bytes = true;
        rest_.remove_prefix(static_cast<std::size_t>(*length));
        return field;
      }
      case 5:
        return skip(4) ? std::optional(field) : broken();
      default:
        return broken();
    }
  }

  // Every field read was well formed (so far).
  [[nodiscard]] bool ok() const noexcept { return ok_; }

 private:
  std::optional<std::uint64_t> varint() noexcept {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      value |= std::uint64_t{byte & 0x7fu} << shift;
      if ((byte & 0x80u) == 0) {
        return value;
      }
    }
    return std::nullopt;
  }
  bool skip(std::size_t bytes) noexcept {
    if (rest_.size() < bytes) {
      return false;
    }
    rest_.remove_prefix(bytes);
    return true;
  }
  std::nullopt_t broken() noexcept {
    ok_ = false;
    return std::nullopt;
  }

  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace wakemark::span_export::proto
