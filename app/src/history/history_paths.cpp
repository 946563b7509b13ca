/*
 * Builds the message for a link that leads nowhere: lstat() looks at the link itself, stat() at
 * what it leads to, and just the first may succeed.
 */
#include "history/history_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/escape.hpp"

namespace wakemark::history {

std::string dangling_link_text(std::string_view path) {
  const std::string name(path);
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) ||
      ::stat(name.c_str(), &status) == 0) {
    return {};
  }
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
  // readlink() adds no terminator, so its count sets the length; a failure leaves the target
  // empty.
  target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return escape_text(name) + " is a link to " + escape_text(target) +
         ", which does not exist yet: wtmpdb makes it when it records a boot (at the next boot, or "
         "with "
         "wtmpdb boot)";
}

}  // namespace wakemark::history
