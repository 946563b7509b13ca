#include "default_history.hpp"

#include <sys/stat.h>

namespace wakemark {

std::string default_history(bool from_host, const std::function<bool(std::string_view)>& exists) {
  if (!from_host) {
    return WAKEMARK_DEFAULT_UTMP_PATH;
  }
  return std::string(exists(WTMPDB_PATH) ? WTMPDB_PATH : WTMP_PATH);
}

std::string default_history_text(bool from_host) {
  if (!from_host) {
    return WAKEMARK_DEFAULT_UTMP_PATH;
  }
  return std::string(WTMPDB_PATH) + " if it exists, else " + std::string(WTMP_PATH);
}

bool path_exists(std::string_view path) {
  struct stat status {};
  return ::stat(std::string(path).c_str(), &status) == 0;
}

}  // namespace wakemark
