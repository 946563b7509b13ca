/*
 * Keeps one current context per thread, which a ContextScope swaps in and later puts back, so
 * nested scopes must end in reverse order on their own thread.
 */
#include "tracing/context.hpp"

namespace wakemark::tracing {
namespace {
thread_local Context current_context;
}

Context Context::current() {
  return current_context;
}

Context Context::with_span(SpanContext span) const {
  Context context = *this;
  context.span_ = std::move(span);
  return context;
}

ContextScope::ContextScope(Context context) : previous_(std::move(current_context)) {
  current_context = std::move(context);
}

ContextScope::~ContextScope() {
  current_context = std::move(previous_);
}

}  // namespace wakemark::tracing
