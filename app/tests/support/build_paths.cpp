/*
 * Works out the build's folders from the running executable's own path and the source folder
 * recorded in CMake's cache. The search runs once, on first use, and later callers get a reference
 * to the same stored result.
 */
#include "support/build_paths.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace wakemark::testing {
namespace {

BuildPaths find_build_paths() {
  // BUILD/app/tests/PROGRAM or BUILD/app/bench/PROGRAM.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path build = program.parent_path().parent_path().parent_path();
  std::ifstream cache(build / "CMakeCache.txt");
  constexpr std::string_view HOME = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  std::string source;
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(HOME, 0) == 0) {
      source = line.substr(HOME.size());
      break;
    }
  }
  if (source.empty()) {
    throw std::runtime_error("no build folder around " + program.string() +
                             " (no CMakeCache.txt naming its sources)");
  }
  return {build.string(), source, (build / "app" / "wakemark").string(),
          (build / "packaging" / "wakemark.1").string()};
}

}  // namespace

const BuildPaths& build_paths() {
  // A search that throws leaves this static uninitialised, so the next call searches again and
  // throws its own error.
  static const BuildPaths paths = find_build_paths();
  return paths;
}

}  // namespace wakemark::testing
