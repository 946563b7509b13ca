// The man page, the systemd units and the Debian package, checked with the tools that
// administrators' systems use on them. Each check skips with a reason when its tool is absent.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli.hpp"
#include "e2e/run_wakemark.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path PACKAGING = std::filesystem::path(WAKEMARK_SOURCE_DIR) / "packaging";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

CommandResult run_shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
    result.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool has_tool(const std::string& name) { return run_shell("command -v " + name).status == 0; }

// mdoc escapes "-" in options as "Fl -name"; the man page names each option and its default.
TEST(Packaging, ManPageNamesEveryOptionAndDefaultThatHelpPrints) {
  const std::string help = std::get<CliExit>(parse_cli({"wakemark", "--help"})).standard_output;
  const std::string page = read_file(PACKAGING / "wakemark.1");
  const std::regex option_line(R"(^\s+-(\w), --([\w-]+)(?: <(\w+)>)?\s*(?:\[default: ([^\]]*)\])?)");
  std::size_t options = 0;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, option_line)) {
      continue;
    }
    ++options;
    SCOPED_TRACE(line);
    EXPECT_THAT(page, HasSubstr(".It Fl " + match[1].str()));
    EXPECT_THAT(page, HasSubstr("Fl -" + match[2].str()));
    if (match[3].matched) {
      EXPECT_THAT(page, HasSubstr("Ar " + match[3].str()));
    }
    if (match[4].matched) {
      EXPECT_THAT(page, HasSubstr("Default: " + match[4].str() + "."));
    }
  }
  EXPECT_EQ(options, 6u);
}

TEST(Packaging, ManPageHasNoLintWarning) {
  if (!has_tool("mandoc")) {
    GTEST_SKIP() << "mandoc is not installed (bash scripts/setup.sh package)";
  }
  const CommandResult lint = run_shell("mandoc -Tlint -W warning " + (PACKAGING / "wakemark.1").string());
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

TEST(Packaging, SystemdAcceptsBothUnits) {
  if (!has_tool("systemd-analyze")) {
    GTEST_SKIP() << "systemd-analyze is not installed here";
  }
  // The service names the installed binary; this checkout's stands in for it.
  const std::string folder = testing::make_temporary_directory();
  std::string service = read_file(PACKAGING / "systemd" / "wakemark.service");
  service = std::regex_replace(service, std::regex("/usr/bin/wakemark"), WAKEMARK_BINARY);
  std::ofstream(folder + "/wakemark.service") << service;
  std::filesystem::copy_file(PACKAGING / "systemd" / "wakemark.timer", folder + "/wakemark.timer");
  const CommandResult verify =
      run_shell("systemd-analyze verify --man=no " + folder + "/wakemark.service " + folder + "/wakemark.timer");
  EXPECT_EQ(verify.status, 0) << verify.output;
}

// `make deb` points WAKEMARK_DEB at the package it built.
TEST(Packaging, UnpackedPackageRunsOnASmallFile) {
  const char* package = std::getenv("WAKEMARK_DEB");
  if (package == nullptr || !has_tool("dpkg-deb")) {
    GTEST_SKIP() << "no package to check (make deb runs this test with WAKEMARK_DEB set)";
  }
  const std::string root = testing::make_temporary_directory();
  const CommandResult unpack = run_shell("dpkg-deb -x '" + std::string(package) + "' " + root);
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  for (const char* file : {"usr/bin/wakemark", "usr/share/man/man1/wakemark.1.gz", "lib/systemd/system/wakemark.service",
                           "lib/systemd/system/wakemark.timer", "etc/default/wakemark",
                           "usr/share/doc/wakemark/copyright", "usr/share/doc/wakemark/changelog.Debian.gz",
                           "usr/share/bash-completion/completions/wakemark"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / file)) << file;
  }
  const std::string wtmp = testing::WtmpBuilder().boot(100).shutdown(200).write_temporary();
  testing::RunOptions options;
  options.environment = {{"OTEL_EXPORTER_OTLP_ENDPOINT", testing::shared_collector().base_url()}, {"NO_COLOR", "1"}};
  const testing::RunResult run = testing::run_binary(root + "/usr/bin/wakemark", {"-n", "packaged", "-u", wtmp}, options);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_THAT(run.standard_output, HasSubstr("\"name\":\"session\""));
  EXPECT_THAT(run.standard_output, HasSubstr("INFO [Ok(()), Ok(())]"));
}

}  // namespace
}  // namespace wakemark
