#include "sessions/record_boot_sessions.hpp"

#include "login_records/record_reader.hpp"
#include "sessions/session_tracker.hpp"
#include "tracing/context.hpp"

namespace wakemark::sessions {

void record_boot_sessions(const tracing::Tracer& tracer, std::string utmp_path) {
  // Declared first so it ends last: after the reader has closed the file, after the
  // tracker's last session, and after the scope below has restored the old context.
  tracing::Span run_span = tracer.start_span(RUN_SPAN_NAME);
  const tracing::ContextScope scope(tracing::Context::current().with_span(run_span.context()));

  auto reader = login_records::LoginRecordReader::open(utmp_path);  // fatal() unwinds both
  SessionTracker tracker(tracer);
  for (;;) {
    login_records::RecordResult result = reader.next_record();
    if (const auto* entry = std::get_if<login_records::LoginEntry>(&result)) {
      tracker.handle_entry(*entry);
    } else if (const auto* error = std::get_if<login_records::RecordError>(&result)) {
      run_span.add_event(RECORD_ERROR_EVENT, {{"error", error->message()}});
    } else {
      break;  // end of input: the reader has closed the file
    }
  }
  tracker.finish();
}

}  // namespace wakemark::sessions
