#pragma once

// The current context of a thread: which span new spans take as their parent.
//   ContextScope scope(Context::current().with_span(run_span.context()));  // restored at exit

#include <optional>

#include "tracing/span_context.hpp"

namespace wakemark::tracing {

class Context {
 public:
  [[nodiscard]] static Context current();

  [[nodiscard]] Context with_span(SpanContext span) const;
  // The active span's context, if any.
  [[nodiscard]] const std::optional<SpanContext>& span() const noexcept { return span_; }

 private:
  std::optional<SpanContext> span_;
};

// Makes a context current for the scope's lifetime; restores the one it replaced.
class ContextScope {
 public:
  explicit ContextScope(Context context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context previous_;
};

}  // namespace wakemark::tracing
