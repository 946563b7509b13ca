// Any bytes a collector may send: reading never throws or overruns, an answer read whole and one
// read a byte at a time come out the same, the kept body stays within its limit, and a broken
// answer always says why.
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "http/response_reader.hpp"

using wakemark::fuzz::property_violated;
using wakemark::http::MAX_RESPONSE_BODY;
using wakemark::http::ResponseReader;

namespace {

std::string outcome(const std::string& answer, std::size_t piece) {
  ResponseReader reader;
  for (std::size_t at = 0; at < answer.size(); at += piece) {
    reader.take(std::string_view(answer).substr(at, piece));
  }
  const bool wanted = reader.wants_more();
  if (wanted) {
    reader.take_peer_closed();
  }
  if (reader.wants_more() || (reader.failure() && reader.failure()->empty()) ||
      reader.response().body.size() > MAX_RESPONSE_BODY) {
    property_violated();
  }
  if (reader.failure()) {
    return "broken: " + *reader.failure();
  }
  return std::to_string(wanted) + " " + std::to_string(reader.response().status) + " " +
         reader.response().body + " " + reader.response().content_type + " " + reader.location() +
         " " + std::to_string(reader.reusable());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  if (outcome(answer, answer.size() + 1) != outcome(answer, 1)) {
    property_violated();
  }
  return 0;
}
