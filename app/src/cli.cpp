/*
 * Turns the words of the command line into either a filled Cli or a CliExit that holds the texts
 * to print and the exit status. The OPTIONS table drives the parsing, the defaults, the help text
 * and the spelling suggestions, so they agree with each other. Parser first collects raw values by
 * table index, stopping at the first error or help request, and fills in defaults only after the
 * last word. Nothing is printed until print_cli_exit is called with the result.
 */
#include "cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "default_history.hpp"
#include "history/journal_history.hpp"
#include "io/journal_stream.hpp"
#include "io/write_all.hpp"

namespace wakemark {
namespace {

// One row of the option table. The member pointer says which string of Cli receives the value, so
// a new option that takes a text needs only a new row here and its field there.
struct OptionSpec {
  std::string Cli::*field;
  char short_name;
  std::string_view long_name;
  std::string_view value_name;
  const char* default_value;  // nullptr: required, unless the default is the history's
  bool history_default = false;
};

// Its data() serves as a C string in the table below, which works because the view covers a whole
// literal and so ends in NUL.
constexpr std::string_view DEFAULT_OTLP_ENDPOINT = "http://127.0.0.1:4318";

const std::array<OptionSpec, 5> OPTIONS{{
    {&Cli::otlp_endpoint, 'o', "otlp-endpoint", "OTLP_ENDPOINT", DEFAULT_OTLP_ENDPOINT.data()},
    {&Cli::utmp_path, 'u', "utmp-path", "UTMP_PATH", nullptr, true},
    {&Cli::service_name, 's', "service-name", "SERVICE_NAME", "wakemark"},
    {&Cli::tracer_name, 't', "tracer-name", "TRACER_NAME", "wakemark"},
    {&Cli::host_name, 'n', "host-name", "HOST_NAME", nullptr},
}};

// The last path component of the first word, for the usage line: "/usr/bin/wm" gives "wm". A
// missing or empty first word, or one that ends in a slash, gives "wakemark".
std::string invocation_name(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) {
    return "wakemark";
  }
  const std::string& first = words[0];
  const auto slash = first.find_last_of('/');
  std::string name = slash == std::string::npos ? first : first.substr(slash + 1);
  return to_utf8_lossy(name.empty() ? "wakemark" : name);
}

std::string option_display(const OptionSpec& option) {
  return "--" + std::string(option.long_name) + " <" + std::string(option.value_name) + ">";
}

std::string usage_line(const std::string& name) {
  return "Usage: " + name + " [OPTIONS] --host-name <HOST_NAME>\n";
}

std::string help_text(const std::string& name) {
  std::string text = usage_line(name) + "\nOptions:\n";
  constexpr std::size_t COLUMN = 40;
  for (const OptionSpec& option : OPTIONS) {
    std::string line = "  -" + std::string(1, option.short_name) + ", " + option_display(option);
    if (option.default_value != nullptr || option.history_default) {
      // Pads to column 40, but keeps at least two blanks before the default when an option's text
      // is too long for that.
      line.resize(std::max(line.size() + 2, COLUMN), ' ');
      line += "[default: " +
              (option.history_default ? default_history_text(HOST_HISTORY_DEFAULT)
                                      : option.default_value) +
              "]";
    }
    text += line + "\n";
  }
  text += "  -h, --help\n";
  return text;
}

// Levenshtein distance with a single row: row[j] is the cost of turning the first i bytes of a
// into the first j bytes of b. Since the row is overwritten in place, diagonal keeps the previous
// row's value at j - 1, which is needed for a substitution. "host-nam" against "host-name" gives
// 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known long option closest to `name`, when it is close enough to be a likely misspelling.
std::optional<std::string> suggestion_for(std::string_view name) {
  std::vector<std::string_view> known;
  for (const OptionSpec& option : OPTIONS) {
    known.push_back(option.long_name);
  }
  known.push_back("help");
  std::optional<std::string> best;
  // One more than the largest accepted distance, as the test below is strict. A name of 8 bytes
  // may differ by 2, one of 12 bytes by 4. On a tie the earlier option stays.
  std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (std::string_view candidate : known) {
    const std::size_t distance = edit_distance(name, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = "--" + std::string(candidate);
    }
  }
  return best;
}

// Serves one run: it keeps a reference to the caller's words, which must outlive it, and run moves
// the collected values out.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& words)
      : words_(words), name_(invocation_name(words)) {}

  CliOutcome run() {
    bool options_ended = false;
    // The index is a member because take_value advances it when an option's value is the next
    // word, so that word is not parsed as an option itself.
    for (index_ = 1; index_ < words_.size(); ++index_) {
      const std::string& word = words_[index_];
      std::optional<CliExit> exit;
      // There are no positional arguments, so a lone "-", an empty word and whatever follows "--"
      // are refused.
      if (options_ended || word == "-" || word.empty() || word[0] != '-') {
        exit = error("unexpected argument '" + to_utf8_lossy(word) + "' found");
      } else if (word == "--") {
        options_ended = true;
      } else if (word.starts_with("--")) {
        exit = long_option(std::string_view(word).substr(2));
      } else {
        exit = short_option(std::string_view(word).substr(1));
      }
      if (exit) {
        return *exit;
      }
    }
    Cli cli;
    // Runs only once all words are accepted, so help and syntax errors come before a missing
    // option. Rows are checked in table order, and the first required one without a value ends the
    // run.
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
      const OptionSpec& option = OPTIONS[i];
      if (values_[i]) {
        cli.*option.field = std::move(*values_[i]);
      } else if (option.history_default) {
        // The default history is chosen only when no path was given. The three utmp_path
        // companions are filled only here, so an explicit path leaves them as Cli initialises
        // them.
        DefaultHistory chosen =
            default_history(HOST_HISTORY_DEFAULT, file_state, history::system_journal_directory());
        cli.*option.field = std::move(chosen.path);
        cli.utmp_path_when_missing = std::move(chosen.when_missing);
        cli.utmp_path_fallback = std::move(chosen.fallback);
        cli.utmp_path_note = std::move(chosen.note);
      } else if (option.default_value != nullptr) {
        cli.*option.field = option.default_value;
      } else {
        return error("the following required arguments were not provided:\n  " +
                     option_display(option));
      }
    }
    return cli;
  }

 private:
  std::optional<CliExit> long_option(std::string_view body) {
    const auto equals = body.find('=');
    // Without "=", equals is npos and the name is the whole body. "--host-name=" yields an empty
    // inline value, which counts as a value, so the next word is not taken.
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) {
      inline_value = body.substr(equals + 1);
    }
    if (name == "help") {
      if (inline_value) {
        return error("unexpected value '" + to_utf8_lossy(*inline_value) + "' for '--help' found");
      }
      return help();
    }
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
      if (OPTIONS[i].long_name == name) {
        return take_value(i, inline_value);
      }
    }
    std::string message = "unexpected argument '--" + to_utf8_lossy(name) + "' found";
    if (auto similar = suggestion_for(name)) {
      message += "\n\n  tip: a similar argument exists: '" + *similar + "'";
    }
    return error(message);
  }

  // The caller has already refused a lone "-", so body has at least one byte. Letters are not
  // combined: "-nbox" gives host-name the value "box", and "-hx" is an unexpected argument, not
  // help.
  std::optional<CliExit> short_option(std::string_view body) {
    const char letter = body[0];
    const std::string_view rest = body.substr(1);
    if (letter == 'h' && rest.empty()) {
      return help();
    }
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
      if (OPTIONS[i].short_name == letter) {
        // An empty rest must become nullopt here, since an empty view would count as a given value
        // and keep take_value from using the next word.
        return take_value(i, rest.empty() ? std::nullopt : std::optional(rest));
      }
    }
    return error("unexpected argument '-" + to_utf8_lossy(body) + "' found");
  }

  // The value is the rest of the word, or else the next word taken verbatim (even one that
  // begins with "-").
  std::optional<CliExit> take_value(std::size_t option_index,
                                    std::optional<std::string_view> inline_value) {
    const OptionSpec& option = OPTIONS[option_index];
    std::string value;
    if (inline_value) {
      value = std::string(*inline_value);
    } else if (index_ + 1 < words_.size()) {
      value = words_[++index_];
    } else {
      return error("a value is required for '" + option_display(option) +
                   "' but none was supplied");
    }
    // A repeat is refused even when both values are equal. The slot is written only after this
    // test and the UTF-8 test, so a filled slot holds a valid value.
    if (values_[option_index]) {
      return error("the argument '" + option_display(option) + "' cannot be used multiple times");
    }
    if (!is_valid_utf8(value)) {
      return error("invalid UTF-8 was detected in the value of '" + option_display(option) + "'");
    }
    values_[option_index] = std::move(value);
    return std::nullopt;
  }

  CliExit help() const { return CliExit{0, help_text(name_), ""}; }

  CliExit error(const std::string& message) const {
    return CliExit{CLI_ERROR_STATUS, "",
                   "error: " + message + "\n\n" + usage_line(name_) +
                       "\nFor more information, try '--help'.\n"};
  }

  const std::vector<std::string>& words_;
  std::string name_;
  std::size_t index_ = 1;
  std::array<std::optional<std::string>, OPTIONS.size()> values_;
};

}  // namespace

CliOutcome parse_cli(const std::vector<std::string>& words) {
  return Parser(words).run();
}

void print_cli_exit(const CliExit& exit) {
  // Failures to write help or an error message cannot be reported anywhere else.
  (void)io::write_all(STDOUT_FILENO, exit.standard_output);
  // In the journal, a refused command line is an error like every other failure.
  std::string error = exit.standard_error;
  // Works on a copy because the exit is const. Help leaves this text empty and an error leaves
  // standard_output empty, so one call serves both outcomes.
  io::prefix_lines(error, io::journal_prefix(STDERR_FILENO, io::JournalPriority::Error));
  (void)io::write_all(STDERR_FILENO, error);
}

}  // namespace wakemark
