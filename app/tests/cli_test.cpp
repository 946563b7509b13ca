/*
 * Checks the command line parser and the choice of the default login history. parse_cli returns
 * either a Cli or a CliExit, and the tables and single cases look at the alternative they expect.
 * The choice of history is mostly tested with made-up file states passed in as a function, so that
 * the host's own files play no part; the last two tests use the real file_state.
 */
#include "cli.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "default_history.hpp"
#include "history/journal_history.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One command line and its expected outcome. The status selects both the alternative of the
// variant and the stream that is searched for key_text.
struct CliCase {
  std::vector<std::string> args;  // after the invocation name
  int status;                     // -1: parsed into a Cli
  std::string key_text;           // in stdout (status 0) or stderr (status 2)
};

TEST(Cli, CommandLinesGiveTheirOutcome) {
  // Arguments are judged from left to right: "-h" before "--bogus" gives the help, the other way
  // round the error. An empty value after "=" counts as given, a bare "-n" does not, and a final
  // "--" is fine as long as nothing follows it.
  const CliCase cases[] = {
      {{}, 2, "--host-name <HOST_NAME>"},
      {{"-n", "x"}, -1, ""},
      {{"-nx"}, -1, ""},
      {{"--host-name=x"}, -1, ""},
      {{"--host-name", "x"}, -1, ""},
      {{"--host-name="}, -1, ""},
      {{"-n", "a", "-n", "a"}, 2, "cannot be used multiple times"},
      {{"-n", "a", "--host-name=b"}, 2, "cannot be used multiple times"},
      {{"--version"}, 2, "'--version'"},
      {{"-V", "-n", "x"}, 2, "'-V'"},
      {{"-h", "--bogus"}, 0, "Usage: wakemark [OPTIONS] --host-name <HOST_NAME>"},
      {{"--bogus", "-h"}, 2, "'--bogus'"},
      {{"-n", "x", "--help"}, 0, "-h, --help"},
      {{"-n", "x", "word"}, 2, "unexpected argument 'word'"},
      {{"-n"}, 2, "a value is required for '--host-name <HOST_NAME>'"},
      {{"-n", "x", "--utmp-path"}, 2, "'--utmp-path <UTMP_PATH>'"},
      {{"--hostname", "x"}, 2, "tip: a similar argument exists: '--host-name'"},
      {{"--host", "x"}, 2, "unexpected argument '--host'"},  // no abbreviations
      {{"-n", std::string("\xff")}, 2, "invalid UTF-8"},
      {{"-n", "x", "--", "y"}, 2, "unexpected argument 'y'"},
      {{"-n", "x", "--"}, -1, ""},
  };
  for (const CliCase& c : cases) {
    // The invocation name is a full path, while the usage line is expected to show only its last
    // part.
    std::vector<std::string> words{"/usr/bin/wakemark"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliOutcome outcome = parse_cli(words);
    // For a successful parse only the alternative is checked here; the values have their own test
    // below.
    if (c.status < 0) {
      ASSERT_TRUE(std::holds_alternative<Cli>(outcome));
      continue;
    }
    // Stops the test before std::get, which would throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome));
    const CliExit& exit = std::get<CliExit>(outcome);
    EXPECT_EQ(exit.status, c.status);
    // Help and errors each write to one stream and leave the other empty. An error also repeats
    // the usage line and mentions --help.
    if (c.status == 0) {
      EXPECT_THAT(exit.standard_output, HasSubstr(c.key_text));
      EXPECT_EQ(exit.standard_error, "");
    } else {
      EXPECT_THAT(exit.standard_error, HasSubstr(c.key_text));
      EXPECT_THAT(exit.standard_error, HasSubstr("Usage: wakemark"));
      EXPECT_THAT(exit.standard_error, HasSubstr("--help"));
      EXPECT_EQ(exit.standard_output, "");
    }
  }
}

TEST(Cli, DefaultsFillWhatIsNotGivenAndValuesAreVerbatim) {
  // std::get throws, and so fails the test, if the line is not accepted. The value of "-u" starts
  // with a dash and ends in a space, and must come through untouched.
  const Cli cli = std::get<Cli>(parse_cli({"wakemark", "--host-name=", "-u", "-rel/ path "}));
  EXPECT_EQ(cli.host_name, "");
  EXPECT_EQ(cli.utmp_path, "-rel/ path ");
  EXPECT_EQ(cli.otlp_endpoint, "http://127.0.0.1:4318");
  EXPECT_EQ(cli.service_name, "wakemark");
  EXPECT_EQ(cli.tracer_name, "wakemark");

  // Any order, every accepted form; "-o=x" keeps the "=" as part of the value.
  const Cli all = std::get<Cli>(
      parse_cli({"w", "-tT", "--service-name", "S", "-o=x", "-n", "-h", "--utmp-path=a=b"}));
  // "-tT" has its value attached, "-h" is the value of "-n" and not a call for help, and
  // "--utmp-path=a=b" is split at its first "=" only.
  EXPECT_EQ(all.tracer_name, "T");
  EXPECT_EQ(all.service_name, "S");
  EXPECT_EQ(all.otlp_endpoint, "=x");
  EXPECT_EQ(all.host_name, "-h");
  EXPECT_EQ(all.utmp_path, "a=b");
}

TEST(Cli, HelpListsEveryOptionWithItsDefaultAndHelpLast) {
  const CliExit exit = std::get<CliExit>(parse_cli({"./bin/wm", "--help"}));
  const std::string& help = exit.standard_output;
  EXPECT_THAT(help, HasSubstr("Usage: wm [OPTIONS] --host-name <HOST_NAME>"));
  EXPECT_THAT(help, HasSubstr("-o, --otlp-endpoint <OTLP_ENDPOINT>"));
  EXPECT_THAT(help, HasSubstr("[default: http://127.0.0.1:4318]"));
  EXPECT_THAT(help, HasSubstr("-u, --utmp-path <UTMP_PATH>"));
  // Taken from the same function and build setting as the program, so the check holds for either
  // kind of build.
  EXPECT_THAT(help, HasSubstr("[default: " + default_history_text(HOST_HISTORY_DEFAULT) + "]"));
  EXPECT_THAT(help, HasSubstr("-s, --service-name <SERVICE_NAME>"));
  EXPECT_THAT(help, HasSubstr("-t, --tracer-name <TRACER_NAME>"));
  // The line break directly after the placeholder shows that this required option lists no
  // default.
  EXPECT_THAT(help, HasSubstr("-n, --host-name <HOST_NAME>\n"));
  EXPECT_THAT(help, ::testing::EndsWith("  -h, --help\n"));
  EXPECT_THAT(help, Not(HasSubstr("--version")));
}

// One combination of build kind and file states, with the path that must be chosen. when_missing
// is the message for a chosen file that is not there, and is empty when something was found.
struct HistoryCase {
  bool from_host;
  FileState wtmp;
  FileState database;
  std::string expected;
  std::string when_missing;
};

// In the rows a host build takes the database whenever it is Present and otherwise wtmp. A source
// build keeps its own default unless that is Empty or Missing while the database is Present. The
// message is expected only where wtmp is Missing and the database is not Present.
TEST(DefaultHistory, HostBuildsPreferTheDatabaseAndSourceBuildsTheirDefaultWhereItHasAnything) {
  // The path is set when the program is built, so the expected texts are put together from it.
  const std::string source_default = WAKEMARK_DEFAULT_UTMP_PATH;
  using enum FileState;
  const std::vector<HistoryCase> cases{
      {true, Present, Present, "/var/lib/wtmpdb/wtmp.db", ""},
      {true, Present, Missing, "/var/log/wtmp", ""},
      {true, Empty, Missing, "/var/log/wtmp", ""},
      // A link that leads nowhere (wtmpdb installed, no boot recorded yet) is no database.
      {true, Present, DanglingLink, "/var/log/wtmp", ""},
      {false, Empty, DanglingLink, source_default, ""},
      {true, Missing, Missing, "/var/log/wtmp",
       "no login history is at /var/lib/wtmpdb/wtmp.db or /var/log/wtmp, and no journal in "
       "/var/log/journal or /run/log/journal; name the file to read with -u PATH"},
      {false, Present, Present, source_default, ""},
      {false, Present, Missing, source_default, ""},
      // Debian 13 leaves an empty wtmp, later releases none, and keeps the boots in the database.
      {false, Empty, Present, "/var/lib/wtmpdb/wtmp.db", ""},
      {false, Missing, Present, "/var/lib/wtmpdb/wtmp.db", ""},
      {false, Empty, Missing, source_default, ""},
      {false, Missing, Missing, source_default,
       "no login history is at " + source_default +
           " or /var/lib/wtmpdb/wtmp.db, and no journal in /var/log/journal or /run/log/journal; "
           "name the file to read with -u PATH"},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "from host " << c.from_host << ", wtmp " << static_cast<int>(c.wtmp)
                 << ", database " << static_cast<int>(c.database));
    // Stands in for file_state and answers from the row.
    const auto state = [&](std::string_view path) {
      if (path == WTMPDB_PATH) {
        return c.database;
      }
      // Apart from the database, only the wtmp path of this build kind may be asked about; a
      // question about another path fails here.
      EXPECT_EQ(path, c.from_host ? std::string(WTMP_PATH) : source_default);
      return c.wtmp;
    };
    const DefaultHistory chosen = default_history(c.from_host, state);
    EXPECT_EQ(chosen.path, c.expected);
    EXPECT_EQ(chosen.when_missing, c.when_missing);
  }
  EXPECT_EQ(default_history_text(true), "/var/lib/wtmpdb/wtmp.db if it exists, else /var/log/wtmp");
  EXPECT_EQ(default_history_text(false),
            source_default + ", or /var/lib/wtmpdb/wtmp.db where that is missing or empty");
}

// Where this host keeps a journal, it is read where no login history is there, and after a
// history that holds no boot.
TEST(DefaultHistory, TheJournalComesWhereNoLoginHistoryHoldsABoot) {
  using enum FileState;
  for (const bool from_host : {true, false}) {
    SCOPED_TRACE(from_host);
    // With neither history there, the journal itself becomes the path. It then needs no message
    // for a missing file and no fallback, but a note tells the user what is read instead.
    const auto nothing = [](std::string_view) { return Missing; };
    const DefaultHistory alone = default_history(from_host, nothing, "/var/log/journal");
    EXPECT_EQ(alone.path, "/var/log/journal");
    EXPECT_EQ(alone.when_missing, "");
    EXPECT_EQ(alone.fallback, "");
    EXPECT_THAT(alone.note, ::testing::StartsWith("no login history is at "));
    EXPECT_THAT(alone.note,
                ::testing::EndsWith(": reading the journal \"/var/log/journal\" instead"));

    // An empty wtmp still exists, so it stays the chosen path and the journal is only the
    // fallback, without a note.
    const auto empty_wtmp = [](std::string_view path) {
      return path == WTMPDB_PATH ? Missing : Empty;
    };
    const DefaultHistory beside = default_history(from_host, empty_wtmp, "/run/log/journal");
    EXPECT_EQ(beside.path, from_host ? std::string(WTMP_PATH) : WAKEMARK_DEFAULT_UTMP_PATH);
    EXPECT_EQ(beside.fallback, "/run/log/journal");
    EXPECT_EQ(beside.note, "");
    // Without a journal directory there is nothing to fall back to.
    EXPECT_EQ(default_history(from_host, empty_wtmp).fallback, "");
  }
}

TEST(DefaultHistory, AnAbsentUtmpPathTakesTheBuildsDecision) {
  const Cli cli = std::get<Cli>(parse_cli({"wakemark", "-n", "h"}));
  // Repeats the decision with the real file states, so the comparison holds whatever histories
  // this host has.
  const DefaultHistory chosen =
      default_history(HOST_HISTORY_DEFAULT, file_state, history::system_journal_directory());
  EXPECT_EQ(cli.utmp_path, chosen.path);
  EXPECT_EQ(cli.utmp_path_when_missing, chosen.when_missing);
  EXPECT_EQ(cli.utmp_path_fallback, chosen.fallback);
  // A path given by the user carries no message of the default choice, even when nothing is there.
  EXPECT_EQ(
      std::get<Cli>(parse_cli({"wakemark", "-n", "h", "-u", "/nowhere"})).utmp_path_when_missing,
      "");
}

// wtmpdb's path may be a link; one that leads nowhere is told apart, to be named as such.
TEST(DefaultHistory, FileStateFollowsLinks) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wakemark-history-" + std::to_string(::getpid()));
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "empty").close();
  // The temporary stream is destroyed at the end of the statement, so the byte is in the file
  // before its state is asked for.
  std::ofstream(folder / "full") << "x";
  std::filesystem::create_symlink(folder / "full", folder / "good");
  // The target is never created: the link exists, what it points to does not.
  std::filesystem::create_symlink(folder / "missing", folder / "dangling");
  EXPECT_EQ(file_state((folder / "good").string()), FileState::Present);
  // A directory counts as present, whatever is in it.
  EXPECT_EQ(file_state(folder.string()), FileState::Present);
  EXPECT_EQ(file_state((folder / "empty").string()), FileState::Empty);
  EXPECT_EQ(file_state((folder / "dangling").string()), FileState::DanglingLink);
  EXPECT_EQ(file_state((folder / "missing").string()), FileState::Missing);
  // Removes the links themselves without following them. The checks above are EXPECTs, so a failed
  // one does not skip this.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wakemark
