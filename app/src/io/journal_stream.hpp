#pragma once

// Lines for systemd's journal. Where systemd connects a service's standard output or error to
// the journal, it names that stream in JOURNAL_STREAM ("DEVICE:INODE"), and journald reads a
// "<N>" at the start of each line as the line's priority. Other streams (terminals, pipes,
// files) get their lines as they are.
//   std::string line = journal_prefix(STDERR_FILENO, JournalPriority::Error) + text;

#include <string>

#include "base/environment.hpp"

namespace wakemark::io {

enum class JournalPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// Whether `fd` is the stream that JOURNAL_STREAM in `env` names.
[[nodiscard]] bool is_journal_stream(int fd, const EnvLookup& env);

// For standard output or error: "<N>" where that stream is the journal, else "". Decided once
// per stream, from the process environment.
[[nodiscard]] std::string journal_prefix(int fd, JournalPriority priority);

// Puts `prefix` before every line of `text` (lines end with "\n"; a last one without it too).
void prefix_lines(std::string& text, const std::string& prefix);

}  // namespace wakemark::io
