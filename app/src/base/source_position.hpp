#pragma once

// Where a record or failure was raised. Our own std::source_location: clang 14 (the fuzzing
// compiler) cannot build std::source_location with this standard library.
//   void fatal(std::string message, SourcePosition where = SourcePosition::current());

namespace wakemark {

struct SourcePosition {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return SourcePosition{file, line};
  }
};

}  // namespace wakemark
