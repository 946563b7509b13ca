#pragma once

// Splits a run's standard output into its console span documents and its other lines.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wakemark::testing {

struct ConsoleOutput {
  std::vector<nlohmann::json> spans;     // the span object of each document, in order
  std::vector<std::string> other_lines;  // diagnostic lines
};

ConsoleOutput split_console_output(const std::string& standard_output);

}  // namespace wakemark::testing
