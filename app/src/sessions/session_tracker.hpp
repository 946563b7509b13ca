#pragma once

// Turns boot and shutdown entries, in file order, into "session" spans under the current
// context: boot to the next shutdown is Ok; the irregular cases end with an error status.
//   SessionTracker tracker(tracer);
//   tracker.handle_entry(entry);   // per entry
//   tracker.finish();              // once, after the file is closed

#include <optional>

#include "history/login_entry.hpp"
#include "tracing/tracer.hpp"

namespace wakemark::sessions {

inline constexpr const char* SESSION_SPAN_NAME = "session";
inline constexpr const char* NO_SHUTDOWN_TIME = "No shutdown time recorded";
inline constexpr const char* NO_BOOT_TIME = "No boot time recorded";
inline constexpr const char* ONGOING_SESSION = "Ongoing session";

class SessionTracker {
 public:
  // `tracer` must outlive the tracker.
  explicit SessionTracker(const tracing::Tracer& tracer) : tracer_(tracer) {}
  SessionTracker(const SessionTracker&) = delete;
  SessionTracker& operator=(const SessionTracker&) = delete;
  // Left without finish(), when a history that could not be read further stops the pass: a
  // still open session ends "No shutdown time recorded" at the current time, so that it never
  // seems to end cleanly at a time the history did not give.
  ~SessionTracker();

  void handle_entry(const history::LoginEntry& entry);
  // Ends a still open session "Ongoing session" at the current time.
  void finish();

 private:
  void start_session(tracing::SystemTime start);
  void end_open_session(tracing::Status status, std::optional<tracing::SystemTime> end);

  const tracing::Tracer& tracer_;
  std::optional<tracing::Span> open_session_;
  std::optional<tracing::SystemTime> last_shutdown_time_;
};

}  // namespace wakemark::sessions
