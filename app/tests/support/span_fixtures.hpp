#pragma once

// Small FinishedSpan fixtures of the shapes this program produces.

#include <memory>
#include <string>

#include "tracing/finished_span.hpp"

namespace wakemark::testing {

// Ids 0x01.., 0x02.. so their hex form is easy to read; parent all zero.
tracing::FinishedSpan run_span_fixture();
// A child of run_span_fixture() from `start_ns` to `end_ns`, with the given status.
tracing::FinishedSpan session_span_fixture(std::int64_t start_ns, std::int64_t end_ns,
                                           tracing::Status status);

}  // namespace wakemark::testing
