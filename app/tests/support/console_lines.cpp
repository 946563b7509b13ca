/*
 * Goes through a run's output line by line, parsing each span document and collecting its spans,
 * and keeping the remaining lines as text.
 */
#include "support/console_lines.hpp"

#include <sstream>

namespace wakemark::testing {

ConsoleOutput split_console_output(const std::string& standard_output) {
  ConsoleOutput output;
  std::istringstream lines(standard_output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{\"resourceSpans\"")) {
      const nlohmann::json document = nlohmann::json::parse(line);
      for (const auto& group : document["resourceSpans"]) {
        for (const auto& scope : group["scopeSpans"]) {
          for (const auto& span : scope["spans"]) {
            // The resource and scope around the span are not kept.
            output.spans.push_back(span);
          }
        }
      }
    } else {
      output.other_lines.push_back(line);
    }
  }
  return output;
}

}  // namespace wakemark::testing
