#include "sessions/record_boot_sessions.hpp"

#include <sys/stat.h>

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "base/escape.hpp"
#include "failure/fatal.hpp"
#include "history/login_history.hpp"
#include "logging/log.hpp"
#include "sessions/no_boot_warning.hpp"
#include "sessions/session_tracker.hpp"
#include "tracing/context.hpp"

namespace wakemark::sessions {
namespace {

bool is_boot_or_shutdown(const history::LoginEntry& entry) {
  return entry.kind == history::LoginEntryKind::Boot ||
         entry.kind == history::LoginEntryKind::Shutdown;
}

}  // namespace

namespace {

std::string out_of_memory_text(const std::string& utmp_path) {
  std::string text =
      "memory ran out while reading the login-accounting history " + quote_text(utmp_path);
  struct stat status {};
  if (::stat(utmp_path.c_str(), &status) == 0) {
    text += " (" + std::to_string(status.st_size) + " bytes)";
  }
  return text;
}

struct PassResult {
  bool saw_boot_or_shutdown = false;
  HistoryTally tally;
  history::HistoryFormat format = history::HistoryFormat::Wtmp;
};

// Entries go to the session tracker, record errors become events on `run_span`.
PassResult pass_over(SessionTracker& tracker, tracing::Span& run_span, const std::string& path,
                     std::string_view when_missing) {
  const auto history = history::open_login_history(path, when_missing);  // fatal() unwinds
  PassResult read;
  read.format = history->format();
  for (;;) {
    const history::RecordResult& result = history->next_record();
    if (const auto* entry = std::get_if<history::LoginEntry>(&result)) {
      read.saw_boot_or_shutdown = read.saw_boot_or_shutdown || is_boot_or_shutdown(*entry);
      ++read.tally.entries;
      tracker.handle_entry(*entry);
    } else if (const auto* error = std::get_if<history::RecordError>(&result)) {
      std::string message = error->message();
      ++read.tally.record_errors;
      if (error->is_failed_read() && !read.tally.read_error) {
        read.tally.read_error = message;
      }
      run_span.add_event(RECORD_ERROR_EVENT, {{"error", std::move(message)}});
    } else {
      return read;  // end of input: the file is closed
    }
  }
}

// The history, then, where it held no boot, the fallback, into the same sessions.
void pass_over_history(const tracing::Tracer& tracer, tracing::Span& run_span,
                       const std::string& utmp_path, std::string_view when_missing,
                       const std::string& fallback, const std::string& wtmpdb_path) {
  SessionTracker tracker(tracer);
  PassResult read = pass_over(tracker, run_span, utmp_path, when_missing);
  const std::string* read_path = &utmp_path;
  if (!read.saw_boot_or_shutdown && !fallback.empty()) {
    logging::log(logging::Level::Info, "wakemark", [&] {
      return "no boot or shutdown in " + quote_text(utmp_path) + ": reading the journal " +
             quote_text(fallback) + " instead";
    });
    read = pass_over(tracker, run_span, fallback, {});
    read_path = &fallback;
  }
  tracker.finish();
  if (!read.saw_boot_or_shutdown) {
    logging::log(logging::Level::Warn, "wakemark",
                 [&] { return no_boot_warning(*read_path, read.format, wtmpdb_path, read.tally); });
  }
}

}  // namespace

void record_boot_sessions(const tracing::Tracer& tracer, std::string utmp_path,
                          std::string_view when_missing, const std::string& fallback,
                          const std::string& wtmpdb_path) {
  // Declared first so it ends last: after the reader has closed the file, after the
  // tracker's last session, and after the scope below has restored the old context.
  tracing::Span run_span = tracer.start_span(RUN_SPAN_NAME);
  const tracing::ContextScope scope(tracing::Context::current().with_span(run_span.context()));
  try {
    try {
      pass_over_history(tracer, run_span, utmp_path, when_missing, fallback, wtmpdb_path);
    } catch (const std::bad_alloc&) {
      // What was read is already on its way; the rest of the history is as unreadable as a
      // file that cannot be opened. (The allocation that failed was one of the large ones, so
      // the few small ones of the report find room.)
      fatal(out_of_memory_text(utmp_path));
    }
  } catch (const FatalError& failure) {
    // A run that could not read its history must not look like one of a host without boots.
    run_span.set_status(tracing::Status::error(failure.what()));
    throw;
  }
}

}  // namespace wakemark::sessions
