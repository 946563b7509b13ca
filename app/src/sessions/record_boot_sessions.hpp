#pragma once

// The pass over the boot history inside the run span "wakemark": entries go to the session
// tracker, record errors become "utmp-parse-error" events on the run span. Returns once the
// run span has ended, also when a fatal failure unwinds through it.

#include <optional>
#include <string>
#include <string_view>

#include "history/history_paths.hpp"
#include "history/login_history.hpp"
#include "tracing/tracer.hpp"

namespace wakemark::sessions {

inline constexpr const char* RUN_SPAN_NAME = "wakemark";
inline constexpr const char* RECORD_ERROR_EVENT = "utmp-parse-error";

// When the history holds no boot and no shutdown, the journal `fallback` (where not empty) is
// read into the same sessions, and where that holds none either, a warning says so
// (no_boot_warning.hpp), as a run that reports nothing would otherwise say nothing.
// `when_missing` is said after the reason when the file cannot be opened because it is not
// there.
void record_boot_sessions(const tracing::Tracer& tracer, std::string utmp_path,
                          std::string_view when_missing = {}, const std::string& fallback = {},
                          const std::string& wtmpdb_path = std::string(history::WTMPDB_PATH));

}  // namespace wakemark::sessions
