#pragma once

// The build under test: its folder, the checkout it was configured from, the program and its man
// page. Found from the running test program's own place (BUILD/app/tests/ or BUILD/app/bench/)
// and the build's CMakeCache.txt rather than compiled in, so that no path of the checkout enters
// a compile line, and the compiler cache serves a clone in any folder.
//   RunResult r = run_binary(wakemark_binary(), {"-n", "x"});

#include <string>

namespace wakemark::testing {

struct BuildPaths {
  std::string build_dir;
  std::string source_dir;
  std::string wakemark_binary;
  std::string man_page;
};

// Throws where the running program is not in a build folder.
[[nodiscard]] const BuildPaths& build_paths();

[[nodiscard]] inline const std::string& wakemark_binary() {
  return build_paths().wakemark_binary;
}
[[nodiscard]] inline const std::string& source_dir() {
  return build_paths().source_dir;
}
[[nodiscard]] inline const std::string& build_dir() {
  return build_paths().build_dir;
}
[[nodiscard]] inline const std::string& man_page() {
  return build_paths().man_page;
}

}  // namespace wakemark::testing
