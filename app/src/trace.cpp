#include "trace.hpp"

namespace wakemark {

std::shared_ptr<tracing::TracerProvider> trace(const Cli&, Runtime&) {
  return std::make_shared<tracing::TracerProvider>();
}

}  // namespace wakemark
