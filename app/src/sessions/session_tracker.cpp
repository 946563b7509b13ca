/*
 * Pairs boots with shutdowns as entries arrive, holding at most one open span. Entry times start
 * and end the spans; one still open after the last entry is closed by finish() or, failing that,
 * the destructor.
 */
#include "sessions/session_tracker.hpp"

namespace wakemark::sessions {
namespace {

tracing::SystemTime span_time(history::Instant instant) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(instant);
}

}  // namespace

void SessionTracker::start_session(tracing::SystemTime start) {
  open_session_ = tracer_.start_span(SESSION_SPAN_NAME,
                                     {.kind = tracing::SpanKind::Internal, .start_time = start});
}

// A session must be open: the optional is dereferenced unchecked. The reset leaves the destructor
// nothing to end after finish().
void SessionTracker::end_open_session(tracing::Status status,
                                      std::optional<tracing::SystemTime> end) {
  open_session_->set_status(std::move(status));
  open_session_->end(end);
  open_session_.reset();
}

void SessionTracker::handle_entry(const history::LoginEntry& entry) {
  using history::LoginEntryKind;
  const tracing::SystemTime t = span_time(entry.time);
  if (entry.kind == LoginEntryKind::Boot) {
    if (open_session_) {
      // The next boot is the latest the old session can have lasted.
      end_open_session(tracing::Status::error(NO_SHUTDOWN_TIME), t);
    }
    start_session(t);
  } else if (entry.kind == LoginEntryKind::Shutdown) {
    if (open_session_) {
      end_open_session(tracing::Status::ok(), t);
    } else if (last_shutdown_time_) {
      // Two shutdowns with no boot between them: a session whose boot went unrecorded.
      start_session(*last_shutdown_time_);
      end_open_session(tracing::Status::error(NO_BOOT_TIME), t);
    }
    // A first shutdown without a boot makes no span, only this time: shutdowns at 10 and 30 give
    // one error session from 10 to 30.
    last_shutdown_time_ = t;
  }
}

SessionTracker::~SessionTracker() {
  if (open_session_) {
    end_open_session(tracing::Status::error(NO_SHUTDOWN_TIME), std::nullopt);
  }
}

void SessionTracker::finish() {
  if (open_session_) {
    end_open_session(tracing::Status::error(ONGOING_SESSION), std::nullopt);
  }
}

}  // namespace wakemark::sessions
