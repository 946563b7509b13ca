/*
 * Joins the system category's message for an errno value with its number.
 */
#include "io/os_error.hpp"

#include <system_error>

namespace wakemark::io {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

}  // namespace wakemark::io
