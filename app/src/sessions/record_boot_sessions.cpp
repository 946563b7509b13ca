#include "sessions/record_boot_sessions.hpp"

#include <sys/stat.h>

#include <new>
#include <optional>
#include <string_view>

#include "default_history.hpp"
#include "escape.hpp"
#include "fatal.hpp"
#include "logging/log.hpp"
#include "login_records/login_history.hpp"
#include "sessions/session_tracker.hpp"
#include "tracing/context.hpp"

namespace wakemark::sessions {
namespace {

bool is_boot_or_shutdown(const login_records::LoginEntry& entry) {
  return entry.kind == login_records::LoginEntryKind::Boot ||
         entry.kind == login_records::LoginEntryKind::Shutdown;
}

}  // namespace

namespace {

// What is true of the file at `path` where it is no database to read boots from; nothing where
// it is one (an SQLite file).
std::optional<std::string> why_no_database(const std::string& path, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    return "is a directory, not a database";
  }
  if (status.st_size == 0) {
    return "is empty: no boot has been recorded in it yet";
  }
  // Not ours to read where it cannot be opened: nothing to say of it then.
  const std::optional<bool> database = login_records::begins_with_sqlite_header(path);
  return database.value_or(true) ? std::nullopt
                                 : std::optional<std::string>("is not an SQLite database");
}

}  // namespace

std::string no_boot_warning(const std::string& utmp_path, login_records::HistoryFormat format,
                            const std::string& wtmpdb_path) {
  if (format == login_records::HistoryFormat::Wtmpdb) {
    return "no boot in the database " + quote_text(utmp_path) + ": it holds no boot row";
  }
  const std::string prefix = "no boot or shutdown record in " + quote_text(utmp_path) + ": ";
  const std::string database = escape_text(wtmpdb_path);
  struct stat status {};
  if (::stat(wtmpdb_path.c_str(), &status) != 0) {
    if (const std::string link = dangling_link_text(wtmpdb_path); !link.empty()) {
      return prefix + link;
    }
    return prefix +
           "where the system no longer writes boots to wtmp (Debian 13 and later), wtmpdb keeps "
           "them "
           "(apt install wtmpdb, from Debian 13 on), in " +
           database + " from the next boot on";
  }
  const std::optional<std::string> not_a_database = why_no_database(wtmpdb_path, status);
  struct stat read {};
  // The default history falls back to the database's path; what was read was that file.
  if (::stat(utmp_path.c_str(), &read) == 0 && read.st_dev == status.st_dev &&
      read.st_ino == status.st_ino) {
    return prefix + "the file " +
           (not_a_database ? *not_a_database : "holds neither a boot nor a shutdown");
  }
  if (not_a_database) {
    return prefix + "wtmpdb's database " + database + ", where this system may keep its boots, " +
           *not_a_database;
  }
  return prefix + "this system keeps its boots in " + database + ", which -u " + database +
         " reads";
}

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

// Entries go to the session tracker, record errors become events on `run_span`.
void pass_over_history(const tracing::Tracer& tracer, tracing::Span& run_span,
                       const std::string& utmp_path, std::string_view when_missing,
                       const std::string& wtmpdb_path) {
  const auto history =
      login_records::open_login_history(utmp_path, when_missing);  // fatal() unwinds
  SessionTracker tracker(tracer);
  bool saw_boot_or_shutdown = false;
  for (;;) {
    const login_records::RecordResult& result = history->next_record();
    if (const auto* entry = std::get_if<login_records::LoginEntry>(&result)) {
      saw_boot_or_shutdown = saw_boot_or_shutdown || is_boot_or_shutdown(*entry);
      tracker.handle_entry(*entry);
    } else if (const auto* error = std::get_if<login_records::RecordError>(&result)) {
      run_span.add_event(RECORD_ERROR_EVENT, {{"error", error->message()}});
    } else {
      break;  // end of input: the file is closed
    }
  }
  tracker.finish();
  if (!saw_boot_or_shutdown) {
    logging::log(logging::Level::Warn, "wakemark",
                 [&] { return no_boot_warning(utmp_path, history->format(), wtmpdb_path); });
  }
}

}  // namespace

void record_boot_sessions(const tracing::Tracer& tracer, std::string utmp_path,
                          std::string_view when_missing, const std::string& wtmpdb_path) {
  // Declared first so it ends last: after the reader has closed the file, after the
  // tracker's last session, and after the scope below has restored the old context.
  tracing::Span run_span = tracer.start_span(RUN_SPAN_NAME);
  const tracing::ContextScope scope(tracing::Context::current().with_span(run_span.context()));
  try {
    try {
      pass_over_history(tracer, run_span, utmp_path, when_missing, wtmpdb_path);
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
