#include "cli.hpp"
#include "default_history.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct CliCase {
  std::vector<std::string> args;  // after the invocation name
  int status;                     // -1: parsed into a Cli
  std::string key_text;           // in stdout (status 0) or stderr (status 2)
};

TEST(Cli, CommandLinesGiveTheirOutcome) {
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
    std::vector<std::string> words{"/usr/bin/wakemark"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliOutcome outcome = parse_cli(words);
    if (c.status < 0) {
      ASSERT_TRUE(std::holds_alternative<Cli>(outcome));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome));
    const CliExit& exit = std::get<CliExit>(outcome);
    EXPECT_EQ(exit.status, c.status);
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
  const Cli cli = std::get<Cli>(parse_cli({"wakemark", "--host-name=", "-u", "-rel/ path "}));
  EXPECT_EQ(cli.host_name, "");
  EXPECT_EQ(cli.utmp_path, "-rel/ path ");
  EXPECT_EQ(cli.otlp_endpoint, "http://127.0.0.1:4318");
  EXPECT_EQ(cli.service_name, "wakemark");
  EXPECT_EQ(cli.tracer_name, "wakemark");

  // Any order, every accepted form; "-o=x" keeps the "=" as part of the value.
  const Cli all = std::get<Cli>(
      parse_cli({"w", "-tT", "--service-name", "S", "-o=x", "-n", "-h", "--utmp-path=a=b"}));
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
  EXPECT_THAT(help, HasSubstr("[default: " + default_history_text(HOST_HISTORY_DEFAULT) + "]"));
  EXPECT_THAT(help, HasSubstr("-s, --service-name <SERVICE_NAME>"));
  EXPECT_THAT(help, HasSubstr("-t, --tracer-name <TRACER_NAME>"));
  EXPECT_THAT(help, HasSubstr("-n, --host-name <HOST_NAME>\n"));
  EXPECT_THAT(help, ::testing::EndsWith("  -h, --help\n"));
  EXPECT_THAT(help, Not(HasSubstr("--version")));
}

struct HistoryCase {
  bool from_host;
  bool database_exists;
  std::string expected;
};

TEST(DefaultHistory, HostBuildsReadTheDatabaseWhereItExistsAndSourceBuildsTheirDefault) {
  const std::vector<HistoryCase> cases{
      {true, true, "/var/lib/wtmpdb/wtmp.db"},
      {true, false, "/var/log/wtmp"},
      {false, true, WAKEMARK_DEFAULT_UTMP_PATH},
      {false, false, WAKEMARK_DEFAULT_UTMP_PATH},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from host " << c.from_host << ", database " << c.database_exists);
    std::vector<std::string> asked;
    const auto exists = [&](std::string_view path) {
      asked.emplace_back(path);
      return c.database_exists;
    };
    EXPECT_EQ(default_history(c.from_host, exists), c.expected);
    EXPECT_EQ(asked, c.from_host ? std::vector<std::string>{"/var/lib/wtmpdb/wtmp.db"} : std::vector<std::string>{});
  }
  EXPECT_EQ(default_history_text(true), "/var/lib/wtmpdb/wtmp.db if it exists, else /var/log/wtmp");
  EXPECT_EQ(default_history_text(false), WAKEMARK_DEFAULT_UTMP_PATH);
}

TEST(DefaultHistory, AnAbsentUtmpPathTakesTheBuildsDecision) {
  const Cli cli = std::get<Cli>(parse_cli({"wakemark", "-n", "h"}));
  EXPECT_EQ(cli.utmp_path, default_history(HOST_HISTORY_DEFAULT, path_exists));
}

// wtmpdb's path may be a link; one that leads nowhere is no database.
TEST(DefaultHistory, PathExistsFollowsLinks) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("wakemark-history-" + std::to_string(::getpid()));
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(folder, folder / "good");
  std::filesystem::create_symlink(folder / "missing", folder / "dangling");
  EXPECT_TRUE(path_exists((folder / "good").string()));
  EXPECT_FALSE(path_exists((folder / "dangling").string()));
  EXPECT_FALSE(path_exists((folder / "missing").string()));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wakemark
