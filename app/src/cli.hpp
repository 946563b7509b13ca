#pragma once

// The options record and the command-line parser.
//   CliOutcome outcome = parse_cli({"wakemark", "-n", "myhost"});
//   if (auto* cli = std::get_if<Cli>(&outcome)) run(*cli);

#include <string>
#include <variant>
#include <vector>

namespace wakemark {

struct Cli {
  std::string otlp_endpoint;
  std::string utmp_path;
  std::string service_name;
  std::string tracer_name;
  std::string host_name;
  // With no -u: what to say beside the reason when the default history cannot be opened, the
  // journal to read where it holds no boot, and why the journal was chosen, where it was.
  std::string utmp_path_when_missing;
  std::string utmp_path_fallback;
  std::string utmp_path_note;
};

// A help request or a command-line error: what to print where, and the exit status.
struct CliExit {
  int status = 0;
  std::string standard_output;
  std::string standard_error;
};

using CliOutcome = std::variant<Cli, CliExit>;

inline constexpr int CLI_ERROR_STATUS = 2;

// Matches the words in order; the first problem (or a help request) decides the outcome.
// words[0] is the invocation name. Reads nothing from the environment.
[[nodiscard]] CliOutcome parse_cli(const std::vector<std::string>& words);

// Writes what a CliExit carries to standard output or standard error, flushed.
void print_cli_exit(const CliExit& exit);

}  // namespace wakemark
