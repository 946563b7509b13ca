/*
 * Compares a descriptor's device and inode with the pair in JOURNAL_STREAM and turns a match into
 * a priority marker. journal_prefix asks is_journal_stream once for each standard stream and keeps
 * both answers. prefix_lines then works on text alone and knows nothing of descriptors.
 */
#include "io/journal_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace wakemark::io {
namespace {

bool parse_number(std::string_view text, unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check refuses "12x"; a
  // minus sign or an overflow fails as well.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool is_journal_stream(int fd, const EnvLookup& env) {
  const std::optional<std::string> stream = env("JOURNAL_STREAM");
  if (!stream) {
    return false;
  }
  const std::string_view text = *stream;
  const std::size_t colon = text.find(':');
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (colon == std::string_view::npos || !parse_number(text.substr(0, colon), device) ||
      !parse_number(text.substr(colon + 1), inode)) {
    return false;
  }
  struct stat status {};
  return ::fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

std::string journal_prefix(int fd, JournalPriority priority) {
  // Both answers are settled on the first call, whichever fd it names, so redirecting a stream
  // later changes nothing.
  static const bool output_is_journal = is_journal_stream(STDOUT_FILENO, process_environment());
  static const bool error_is_journal = is_journal_stream(STDERR_FILENO, process_environment());
  const bool journal =
      fd == STDOUT_FILENO ? output_is_journal : fd == STDERR_FILENO && error_is_journal;
  return journal ? "<" + std::to_string(static_cast<int>(priority)) + ">" : std::string();
}

void prefix_lines(std::string& text, const std::string& prefix) {
  if (prefix.empty() || text.empty()) {
    return;
  }
  std::string out;
  out.reserve(text.size() + prefix.size() * 2);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The newline stays with its line: "a\nb" with "<3>" becomes "<3>a\n<3>b", and a final newline
    // brings no extra prefix.
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    out += prefix;
    out.append(text, start, next - start);
    start = next;
  }
  text = std::move(out);
}

}  // namespace wakemark::io
