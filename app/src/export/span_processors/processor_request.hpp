#pragma once

// What a span processor's callers ask its consumer for, beside the spans: a flush or a
// shutdown, each answered once through its reply. A request dropped unanswered tells the
// waiting caller so (OneShotSender's destructor).
//   auto [reply, answer] = make_one_shot<TraceResult>();
//   queue.send_urgent(ProcessorRequest{ProcessorRequest::Kind::Flush, std::move(reply)});
//   std::optional<TraceResult> result = answer.wait();

#include "export/span_processors/one_shot.hpp"
#include "export/span_processors/span_hand_off.hpp"
#include "tracing/finished_span.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark::span_export {

struct ProcessorRequest {
  enum class Kind { Flush, Shutdown };
  Kind kind;
  OneShotSender<tracing::TraceResult> reply;
};

// The queue between a processor's callers and its consumer.
using ProcessorQueue = SpanHandOff<tracing::SharedSpan, ProcessorRequest>;

}  // namespace wakemark::span_export
