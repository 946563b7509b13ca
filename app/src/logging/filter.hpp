#pragma once

// The log filter: directives from the filter variable, the most specific matching one
// deciding, and the ceiling above which records are refused at their call site.
//   Filter filter = Filter::parse("info,runtime=debug", report);
//   filter.ceiling();             // debug
//   filter.admits(Level::Debug, "runtime", {});   // true

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/directive.hpp"
#include "logging/record.hpp"

namespace wakemark::logging {

class Filter {
 public:
  // Pieces split at ","; empty pieces skipped; each rejected piece goes to `report_rejected`
  // as "ignoring `PIECE`: REASON". No directive left: info for every target.
  [[nodiscard]] static Filter parse(std::string_view spec,
                                    const std::function<void(const std::string&)>& report_rejected);

  [[nodiscard]] LevelFilter ceiling() const noexcept { return ceiling_; }
  [[nodiscard]] bool admits(Level level, std::string_view target,
                            const std::vector<ScopeInfo>& scopes) const;

 private:
  std::vector<Directive> directives_;  // most specific first
  LevelFilter ceiling_ = LevelFilter::Info;
};

}  // namespace wakemark::logging
