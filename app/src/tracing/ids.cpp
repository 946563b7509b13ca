/*
 * Makes trace and span ids from random bytes and writes them as hex.
 */
#include "tracing/ids.hpp"

#include <cstring>
#include <random>

#include "tracing/hex_digits.hpp"

namespace wakemark::tracing {
namespace {

// Each thread seeds its own generator on first use, so drawing an id needs no lock.
std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  return generator;
}

template <std::size_t N>
std::array<std::uint8_t, N> random_nonzero_id() {
  std::array<std::uint8_t, N> id{};
  // One 64-bit draw fills up to eight bytes, lowest byte first, so a 16-byte id takes two draws;
  // an all-zero result is drawn again.
  do {
    for (std::size_t i = 0; i < N; i += 8) {
      std::uint64_t value = thread_generator()();
      for (std::size_t j = 0; j < 8 && i + j < N; ++j, value >>= 8) {
        id[i + j] = static_cast<std::uint8_t>(value & 0xFF);
      }
    }
  } while (id == std::array<std::uint8_t, N>{});
  return id;
}

}  // namespace

std::string to_hex(const TraceId& id) {
  // Sized in full first, as write_hex only fills the buffer it is given.
  std::string out(32, '0');
  write_hex(id.data(), id.size(), out.data());
  return out;
}

std::string to_hex(const SpanId& id) {
  std::string out(16, '0');
  write_hex(id.data(), id.size(), out.data());
  return out;
}

TraceId RandomIdGenerator::new_trace_id() const {
  return random_nonzero_id<16>();
}
SpanId RandomIdGenerator::new_span_id() const {
  return random_nonzero_id<8>();
}

}  // namespace wakemark::tracing
