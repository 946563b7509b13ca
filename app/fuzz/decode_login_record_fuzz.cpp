// Any 384 bytes decode to an entry or an error, and an error always has a message.
#include <cstdint>
#include <cstring>

#include "login_records/record_decoder.hpp"

using namespace wakemark::login_records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::byte, LOGIN_RECORD_SIZE> record{};
  std::memcpy(record.data(), data, std::min(size, record.size()));
  const DecodeResult result = decode_login_record(RecordBytes(record));
  if (const auto* error = std::get_if<RecordError>(&result)) {
    if (error->message().empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
