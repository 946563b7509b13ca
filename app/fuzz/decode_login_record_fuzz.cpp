// Any 384 bytes decode to an entry or an error. An entry's texts are well-formed UTF-8 without
// NUL bytes and fit their fields; an error has a non-empty message that is valid UTF-8.
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "history/record_decoder.hpp"

using namespace wakemark::history;

namespace {

bool clean_text(std::string_view text, std::size_t field_size) {
  return text.size() < field_size && text.find('\0') == std::string_view::npos &&
         wakemark::is_valid_utf8(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::byte, LOGIN_RECORD_SIZE> record{};
  std::memcpy(record.data(), data, std::min(size, record.size()));
  const DecodeResult result = decode_login_record(RecordBytes(record));
  if (const auto* error = std::get_if<RecordError>(&result)) {
    if (error->message().empty() || !wakemark::is_valid_utf8(error->message())) {
      __builtin_trap();
    }
    return 0;
  }
  const LoginEntry& entry = std::get<LoginEntry>(result);
  if (!clean_text(entry.line, 32) || !clean_text(entry.user, 32) || !clean_text(entry.host, 256) ||
      !clean_text(entry.kernel_version, 256)) {
    __builtin_trap();
  }
  return 0;
}
