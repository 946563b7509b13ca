#pragma once

#include <memory>
#include <string>

#include "tracing/span.hpp"

namespace wakemark::tracing {

class TracerProvider;

// Starts spans under the current context. Holds its provider weakly: spans ending after the
// provider is gone reach no processor.
class Tracer {
 public:
  Tracer(std::weak_ptr<const TracerProvider> provider,
         std::shared_ptr<const InstrumentationScope> scope)
      : provider_(std::move(provider)), scope_(std::move(scope)) {}

  // The parent is the current context's span; without one the span starts a new trace.
  [[nodiscard]] Span start_span(std::string name, SpanStartOptions options = {}) const;

  [[nodiscard]] const InstrumentationScope& scope() const noexcept { return *scope_; }

 private:
  std::weak_ptr<const TracerProvider> provider_;
  std::shared_ptr<const InstrumentationScope> scope_;
};

}  // namespace wakemark::tracing
