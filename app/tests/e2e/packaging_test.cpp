// The man page, the systemd units and the Debian package, checked with the tools that
// administrators' systems use on them. Each check skips with a reason when its tool is absent.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli.hpp"
#include "e2e/run_wakemark.hpp"
#include "support/build_paths.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path PACKAGING =
    std::filesystem::path(::wakemark::testing::source_dir()) / "packaging";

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

bool has_tool(const std::string& name) {
  return run_shell("command -v " + name).status == 0;
}

struct HelpOption {
  std::string short_name;  // "o"
  std::string long_name;   // "otlp-endpoint"
  std::string value_name;  // "OTLP_ENDPOINT", or empty
  std::string fallback;    // the default, or empty
};

// "  -o, --otlp-endpoint <OTLP_ENDPOINT>   [default: http://127.0.0.1:4318]"
std::optional<HelpOption> option_of(const std::string& line) {
  const std::size_t dash = line.find_first_not_of(' ');
  if (dash == std::string::npos || line.compare(dash, 1, "-") != 0 ||
      line.compare(dash + 2, 4, ", --") != 0) {
    return std::nullopt;
  }
  HelpOption option;
  option.short_name = line.substr(dash + 1, 1);
  const std::size_t long_start = dash + 6;
  const std::size_t long_end = line.find_first_of(" ", long_start);
  option.long_name = line.substr(long_start, long_end - long_start);
  if (const std::size_t open = line.find('<'); open != std::string::npos) {
    option.value_name = line.substr(open + 1, line.find('>') - open - 1);
  }
  if (const std::size_t start = line.find("[default: "); start != std::string::npos) {
    option.fallback = line.substr(start + 10, line.rfind(']') - start - 10);
  }
  return option;
}

// mdoc writes the long form as "Fl -name"; the man page names each option and its default.
TEST(Packaging, ManPageNamesEveryOptionAndDefaultThatHelpPrints) {
  const std::string help = std::get<CliExit>(parse_cli({"wakemark", "--help"})).standard_output;
  const std::string page = read_file(::wakemark::testing::man_page());
  std::size_t options = 0;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<HelpOption> option = option_of(line);
    if (!option) {
      continue;
    }
    ++options;
    SCOPED_TRACE(line);
    EXPECT_THAT(page, HasSubstr(".It Fl " + option->short_name));
    EXPECT_THAT(page, HasSubstr("Fl -" + option->long_name));
    if (!option->value_name.empty()) {
      EXPECT_THAT(page, HasSubstr("Ar " + option->value_name));
    }
    if (!option->fallback.empty()) {
      EXPECT_THAT(page, HasSubstr("Default: " + option->fallback + "."));
    }
  }
  EXPECT_EQ(options, 6u);
}

TEST(Packaging, ManPageHasNoLintWarning) {
  if (!has_tool("mandoc")) {
    GTEST_SKIP() << "mandoc is not installed (bash scripts/setup.sh package)";
  }
  const CommandResult lint =
      run_shell("mandoc -Tlint -W warning " + ::wakemark::testing::man_page());
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

TEST(Packaging, SystemdAcceptsBothUnits) {
  if (!has_tool("systemd-analyze")) {
    GTEST_SKIP() << "systemd-analyze is not installed here";
  }
  // It cannot work everywhere it is installed (a user where systemd does not run): a unit that
  // is surely good tells.
  const std::string probe = testing::make_temporary_directory() + "/probe.service";
  std::ofstream(probe) << "[Service]\nType=oneshot\nExecStart=/bin/true\n";
  if (const CommandResult probed = run_shell("systemd-analyze verify --man=no " + probe);
      probed.status != 0) {
    GTEST_SKIP() << "systemd-analyze cannot verify units here: " << probed.output;
  }
  // The service names the installed binary; this checkout's stands in for it.
  const std::string folder = testing::make_temporary_directory();
  std::string service = read_file(PACKAGING / "systemd" / "wakemark.service");
  const std::string installed = "/usr/bin/wakemark";
  service.replace(service.find(installed), installed.size(),
                  ::wakemark::testing::wakemark_binary());
  std::ofstream(folder + "/wakemark.service") << service;
  std::filesystem::copy_file(PACKAGING / "systemd" / "wakemark.timer", folder + "/wakemark.timer");
  const CommandResult verify = run_shell("systemd-analyze verify --man=no " + folder +
                                         "/wakemark.service " + folder + "/wakemark.timer");
  EXPECT_EQ(verify.status, 0) << verify.output;
}

// A source install's service names the program and the defaults file where that install put
// them, under the prefix given to `cmake --install`; the defaults file, which may hold
// credentials, is root's alone.
TEST(Packaging, ASourceInstallsServiceNamesWhatItInstalled) {
  const std::string destination = testing::make_temporary_directory();
  const std::string prefix = "/opt/wakemark-test";
  const CommandResult install =
      run_shell("DESTDIR='" + destination + "' cmake --install '" +
                ::wakemark::testing::build_dir() + "' --prefix " + prefix);
  ASSERT_EQ(install.status, 0) << install.output;
  std::optional<std::filesystem::path> unit;
  std::optional<std::filesystem::path> defaults;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destination)) {
    const std::string path = entry.path().string();
    if (path.ends_with("/systemd/system/wakemark.service")) {
      unit = entry.path();
    } else if (path.ends_with("/default/wakemark")) {
      defaults = entry.path();
    }
  }
  ASSERT_TRUE(defaults.has_value()) << install.output;
  EXPECT_EQ(std::filesystem::status(*defaults).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (!unit) {
    GTEST_SKIP() << "this build installs no units (debhelper places the package's)";
  }
  const std::string service = read_file(*unit);
  EXPECT_THAT(service, HasSubstr("\nExecStart=" + prefix + "/bin/wakemark --host-name %H"));
  EXPECT_THAT(service, HasSubstr("\nEnvironmentFile=-" +
                                 defaults->string().substr(destination.size()) + "\n"));
  EXPECT_TRUE(std::filesystem::exists(destination + prefix + "/bin/wakemark"));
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
  // debhelper puts the units where the release it runs on wants them: /usr/lib since Debian 13.
  const std::filesystem::path units =
      std::filesystem::exists(std::filesystem::path(root) / "usr/lib/systemd/system")
          ? "usr/lib/systemd/system"
          : "lib/systemd/system";
  for (const char* unit : {"wakemark.service", "wakemark.timer"}) {
    EXPECT_TRUE(std::filesystem::exists(root / units / unit)) << units / unit;
  }
  for (const char* file :
       {"usr/bin/wakemark", "usr/share/man/man1/wakemark.1.gz", "etc/default/wakemark",
        "usr/share/doc/wakemark/copyright", "usr/share/doc/wakemark/changelog.Debian.gz",
        "usr/share/bash-completion/completions/wakemark"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / file)) << file;
  }
  const std::string wtmp = testing::WtmpBuilder().boot(100).shutdown(200).write_temporary();
  testing::RunOptions options;
  options.environment = {{"OTEL_EXPORTER_OTLP_ENDPOINT", testing::shared_collector().base_url()},
                         {"NO_COLOR", "1"}};
  const testing::RunResult run =
      testing::run_binary(root + "/usr/bin/wakemark", {"-n", "packaged", "-u", wtmp}, options);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_THAT(run.standard_output, HasSubstr("\"name\":\"session\""));
  EXPECT_THAT(run.standard_output, HasSubstr("INFO [Ok(()), Ok(())]"));
}

}  // namespace
}  // namespace wakemark
