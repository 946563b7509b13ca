#pragma once

// A ByteSource over bytes in memory whose reads follow a script: the size of each read, an
// errno to fail with, and whether the source was closed.
//   auto source = std::make_unique<ScriptedByteSource>(bytes);
//   source->script({ScriptedRead::bytes(100), ScriptedRead::fail(EINTR)});

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "history/byte_source.hpp"

namespace wakemark::testing {

struct ScriptedRead {
  std::size_t max_bytes = SIZE_MAX;  // at most this many bytes (and at most what is asked)
  int error = 0;                     // fail with this errno instead

  static ScriptedRead bytes(std::size_t n) { return {n, 0}; }
  static ScriptedRead fail(int errno_value) { return {0, errno_value}; }
};

class ScriptedByteSource final : public history::ByteSource {
 public:
  struct Log {
    std::vector<std::size_t> requested;  // the size asked for by each read call
    bool closed = false;
  };

  ScriptedByteSource(std::string bytes, Log& log) : bytes_(std::move(bytes)), log_(log) {}

  // Reads after the script is used up take everything asked for; `every_read` replaces that.
  void script(std::vector<ScriptedRead> reads) { script_.assign(reads.begin(), reads.end()); }
  void every_read(ScriptedRead read) { every_read_ = read; }

  history::ReadOutcome read(std::span<std::byte> into) noexcept override;
  void close() noexcept override { log_.closed = true; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::deque<ScriptedRead> script_;
  ScriptedRead every_read_;
  Log& log_;
};

}  // namespace wakemark::testing
