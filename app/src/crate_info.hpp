#pragma once

// The build identity: name "wakemark" and version "0.1.0-<build tag>".
//   const CrateInfo& info = CrateInfo::get();  // built on first use, never freed

#include <string>

namespace wakemark {

struct CrateInfo {
  std::string name;
  std::string version;

  // A new identity, the version joined from the package version and the build tag.
  [[nodiscard]] static CrateInfo init();
  // The process-wide instance CONFIG; thread-safe on first use.
  [[nodiscard]] static const CrateInfo& get();
};

}  // namespace wakemark
