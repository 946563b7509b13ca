#include "crate_info.hpp"

namespace wakemark {

CrateInfo CrateInfo::init() {
  return CrateInfo{WAKEMARK_PACKAGE_NAME,
                   std::string(WAKEMARK_PACKAGE_VERSION) + "-" + WAKEMARK_BUILD_TAG};
}

const CrateInfo& CrateInfo::get() {
  // Leaked on purpose: it must outlive every thread that might still log at exit.
  static const CrateInfo* const CONFIG = new CrateInfo(init());
  return *CONFIG;
}

}  // namespace wakemark
