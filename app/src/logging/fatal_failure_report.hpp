#pragma once

namespace wakemark::logging {

// From now on fatal failures are reported as one error record with target "panic" (subject
// to the filter), with a stack trace of the failing thread, and nothing on standard error.
void install_fatal_failure_report();

}  // namespace wakemark::logging
