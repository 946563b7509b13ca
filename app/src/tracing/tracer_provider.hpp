#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tracing/trace_result.hpp"

namespace wakemark::tracing {

class TracerProvider;

class Tracer {
 public:
  explicit Tracer(std::weak_ptr<TracerProvider> provider) : provider_(std::move(provider)) {}

 private:
  std::weak_ptr<TracerProvider> provider_;
};

// Seam: the pipeline has no processors yet.
class TracerProvider : public std::enable_shared_from_this<TracerProvider> {
 public:
  Tracer tracer(std::string) { return Tracer(weak_from_this()); }
  std::vector<TraceResult> force_flush() { return {}; }
};

}  // namespace wakemark::tracing
