/*
 * Holds the process-wide logger and carries records to it. A call site tests admits() against the
 * installed ceiling; emit() then joins the message with the calling thread's scopes and hands the
 * record to Logger::write, which filters it, formats it into a per-thread buffer, adds journal
 * priorities where wanted and writes it. The logger pointer and the ceiling are shared by all
 * threads, while scopes and buffers belong to one thread, so formatting takes no lock here.
 */
#include "logging/logger.hpp"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/utf8.hpp"
#include "failure/fatal.hpp"
#include "io/journal_stream.hpp"
#include "io/os_error.hpp"
#include "io/write_all.hpp"
#include "logging/fatal_failure_report.hpp"
#include "logging/log.hpp"

namespace wakemark::logging {
namespace {

// Installed once and never freed: threads may still log while the process exits.
std::atomic<const Logger*> installed_logger{nullptr};
// A copy of the logger's ceiling, so that a refused record costs one atomic load. Levels start at
// 1, so Off (0) refuses them all until install_log stores the real value.
std::atomic<std::uint8_t> installed_ceiling{static_cast<std::uint8_t>(LevelFilter::Off)};

// Innermost last. Records refer to this vector rather than copy it, so they are valid only during
// the emit() call that made them.
thread_local std::vector<ScopeInfo> active_scopes;

LogTime system_now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// The default covers both Debug and Trace, which share the journal's lowest priority.
io::JournalPriority journal_priority(Level level) {
  switch (level) {
    case Level::Error:
      return io::JournalPriority::Error;
    case Level::Warn:
      return io::JournalPriority::Warning;
    case Level::Info:
      return io::JournalPriority::Info;
    default:
      return io::JournalPriority::Debug;
  }
}

// Building the text can throw, and the caller is noexcept, so a failure here is swallowed rather
// than ending the process.
void report_write_failure(int error) noexcept {
  try {
    (void)io::write_lines(STDERR_FILENO,
                          io::journal_prefix(STDERR_FILENO, io::JournalPriority::Error) +
                              "wakemark: a log event was not written: " + io::os_error_text(error) +
                              "\n");
  } catch (...) {
  }
}

// What is written when a record cannot be formatted: it still says which record it was.
std::string replacement_line(const Record& record) {
  std::string line = "wakemark: could not format a log record of target " +
                     std::string(record.target) + " with fields";
  for (const Field& field : record.message.fields) {
    line += " " + field.name;
  }
  return line + "\n";
}

}  // namespace

Logger::Logger(Filter filter, bool colour, int fd, Clock clock, bool journal)
    : filter_(std::move(filter)),
      colour_(colour),
      fd_(fd),
      clock_(clock ? std::move(clock) : Clock(system_now)),
      journal_(journal) {}

void Logger::write(const Record& record) const noexcept {
  try {
    // The cheap ceiling test comes first, and is repeated here because emit() can be called
    // without log().
    if (!logging::admits(filter_.ceiling(), record.level) ||
        !filter_.admits(record.level, record.target, record.scopes)) {
      return;
    }
    thread_local std::string line;  // per-thread, so lines are built without a lock
    // Clearing keeps the capacity, so later records on this thread can often be formatted without
    // allocating.
    line.clear();
    try {
      format_line(line, record, clock_(), colour_);
    } catch (...) {
      // Assigned, not appended: format_line may have left part of a line behind.
      line = replacement_line(record);
    }
    // A message's own journal_level wins over the record's level: an info record marked Warn still
    // reads INFO in its text but carries the warning priority.
    if (journal_) {
      // Every line of the record, so that a stack trace keeps the priority of its panic.
      io::prefix_lines(line, "<" +
                                 std::to_string(static_cast<int>(journal_priority(
                                     record.message.journal_level.value_or(record.level)))) +
                                 ">");
    }
    if (const int error = io::write_lines(fd_, line); error != 0) {
      report_write_failure(error);
    }
  } catch (...) {
    // Out of memory in the log itself: the record is lost.
  }
}

Logger logger_from_environment(const EnvLookup& env, int fd) {
  const std::optional<std::string> no_color = env("NO_COLOR");
  const bool colour = !no_color || no_color->empty();
  std::string spec = env(LOG_FILTER_VARIABLE).value_or("");
  // An unreadable value counts as an empty one, which leaves no directive and so means info for
  // every target.
  if (!is_valid_utf8(spec)) {
    spec.clear();
  }
  Filter filter = Filter::parse(spec, [](const std::string& line) {
    (void)io::write_lines(
        STDERR_FILENO,
        io::journal_prefix(STDERR_FILENO, io::JournalPriority::Warning) + line + "\n");
  });
  return Logger(std::move(filter), colour, fd, {}, io::is_journal_stream(fd, env));
}

void install_log(const EnvLookup& env) {
  auto logger = std::make_unique<Logger>(logger_from_environment(env, STDOUT_FILENO));
  const Logger* expected = nullptr;
  // The exchange succeeds only while the pointer is null, so of two racing calls just one installs
  // its logger.
  if (!installed_logger.compare_exchange_strong(expected, logger.get())) {
    fatal(
        "Unable to install global subscriber: a global default trace dispatcher has already been "
        "set");
  }
  // Stored after the pointer, so that levels open up only once there is a logger to take the
  // records.
  installed_ceiling.store(static_cast<std::uint8_t>(logger->ceiling()));
  (void)logger.release();
  install_fatal_failure_report();
}

bool admits(Level level) noexcept {
  // Relaxed order is enough: emit() loads the logger pointer itself and drops the record if it is
  // still null.
  return static_cast<std::uint8_t>(level) <= installed_ceiling.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, const Message& message,
          SourcePosition where) noexcept {
  if (const Logger* logger = installed_logger.load()) {
    logger->write(Record{level, target, message, active_scopes, where});
  }
}

Scope::Scope(std::string name, std::vector<Field> fields) {
  active_scopes.push_back(ScopeInfo{std::move(name), std::move(fields)});
}

// Removes the newest scope, whichever that is, so scopes must end in reverse order of their
// creation and on the thread that created them.
Scope::~Scope() {
  active_scopes.pop_back();
}

}  // namespace wakemark::logging
