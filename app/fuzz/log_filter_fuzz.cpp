// Any log-filter text: parsing never throws, every rejected piece is reported once, escaped
// on one line, and in order, the same text gives the same filter, and the ceiling never refuses a
// record that the filter admits.
#include <cstdint>
#include <string>
#include <vector>

#include "base/escape.hpp"
#include "fuzz_input.hpp"
#include "logging/filter.hpp"

using namespace wakemark::logging;
using wakemark::fuzz::property_violated;

namespace {

std::vector<std::string> rejected_pieces(std::string_view spec) {
  std::vector<std::string> rejected;
  for (std::size_t start = 0; start <= spec.size();) {
    const std::size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string_view piece = spec.substr(start, comma - start);
    if (!piece.empty() && std::holds_alternative<std::string>(parse_directive(piece))) {
      rejected.emplace_back(piece);
    }
    start = comma + 1;
  }
  return rejected;
}

std::vector<bool> decisions(const Filter& filter, const std::vector<std::string>& targets) {
  static const std::vector<ScopeInfo> NO_SCOPES;
  static const std::vector<ScopeInfo> EXPORT_SCOPE = {
      {"export", {{"status", std::string("200")}, {"attempt", std::int64_t{1}}}}};
  std::vector<bool> out;
  for (const std::string& target : targets) {
    for (const Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
      for (const auto* scopes : {&NO_SCOPES, &EXPORT_SCOPE}) {
        const bool admitted = filter.admits(level, target, *scopes);
        if (admitted && !admits(filter.ceiling(), level)) {
          property_violated();
        }
        out.push_back(admitted);
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);
  try {
    std::vector<std::string> reports;
    const Filter first =
        Filter::parse(spec, [&](const std::string& line) { reports.push_back(line); });
    const std::vector<std::string> rejected = rejected_pieces(spec);
    if (reports.size() != rejected.size()) {
      property_violated();
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
      // The piece is shown escaped, on one line.
      if (!reports[i].starts_with("ignoring `" + wakemark::escape_text(rejected[i]) + "`: ") ||
          reports[i].find('\n') != std::string::npos) {
        property_violated();
      }
    }
    const Filter second = Filter::parse(spec, [](const std::string&) {});
    // Targets of the program's own components, and every piece of the text itself.
    std::vector<std::string> targets = {"wakemark", "runtime", "panic",
                                        "opentelemetry_sdk::provider", ""};
    for (std::size_t start = 0; start < spec.size() && targets.size() < 16;) {
      const std::size_t end = std::min(spec.find_first_of(",=[", start), spec.size());
      targets.push_back(spec.substr(start, end - start));
      start = end + 1;
    }
    if (first.ceiling() != second.ceiling() ||
        decisions(first, targets) != decisions(second, targets)) {
      property_violated();
    }
  } catch (...) {
    property_violated();
  }
  return 0;
}
