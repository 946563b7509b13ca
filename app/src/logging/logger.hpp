#pragma once

// The process-wide diagnostic log: installed once from the environment, then shared by all
// threads. Lines go to standard output in one piece under the standard-output lock.
//   install_log(process_environment());   // fatal "Unable to install global subscriber: ..."

#include <functional>
#include <string>

#include "base/environment.hpp"
#include "logging/filter.hpp"
#include "logging/line_format.hpp"

namespace wakemark::logging {

// The log-filter variable.
inline constexpr const char* LOG_FILTER_VARIABLE = "WAKEMARK_LOG";

class Logger {
 public:
  using Clock = std::function<LogTime()>;

  // `journal`: `fd` is the journal, whose lines carry their priority.
  Logger(Filter filter, bool colour, int fd, Clock clock = {}, bool journal = false);

  [[nodiscard]] LevelFilter ceiling() const noexcept { return filter_.ceiling(); }
  // Filters, formats and writes one record. Never throws.
  void write(const Record& record) const noexcept;

 private:
  Filter filter_;
  bool colour_;
  int fd_;
  Clock clock_;
  bool journal_;
};

// Builds the logger the environment asks for: the filter from WAKEMARK_LOG (rejected pieces
// reported on standard error), colour unless NO_COLOR is set and not empty, priorities where
// `fd` is the journal (JOURNAL_STREAM).
[[nodiscard]] Logger logger_from_environment(const EnvLookup& env, int fd);

// Installs the logger process-wide, then the fatal-failure reporter. Fatal on a second call.
void install_log(const EnvLookup& env);

}  // namespace wakemark::logging
