#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crate_info.hpp"
#include "e2e/run_wakemark.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using testing::run_wakemark;
using testing::RunOptions;
using testing::StdoutMode;

TEST(RunSequence, HostNameFromEnvironmentIsNotAnOption) {
  RunOptions options;
  options.environment = {{"HOST_NAME", "x"}};
  const auto result = run_wakemark({}, options);
  EXPECT_THAT(result, testing::ExitedWith(2));
  EXPECT_THAT(result.standard_error, HasSubstr("--host-name <HOST_NAME>"));
  EXPECT_EQ(result.standard_output, "");
}

TEST(RunSequence, HelpExitsZeroOnStandardOutput) {
  const auto result = run_wakemark({"-h", "--bogus"});
  EXPECT_THAT(result, testing::ExitedWith(0));
  EXPECT_THAT(result.standard_output, HasSubstr("Usage: wakemark [OPTIONS] --host-name"));
  EXPECT_EQ(result.standard_error, "");
}

TEST(RunSequence, CompletedRunPrintsTheStartUpLine) {
  const auto result = run_wakemark({"-n", "x", "-u", "/dev/null"});
  EXPECT_THAT(result, testing::ExitedWith(0));
  EXPECT_THAT(result.standard_output,
              HasSubstr("Running wakemark version " + CrateInfo::get().version + "\n"));
}

TEST(RunSequence, ClosedOrBrokenStandardOutputStillExitsZero) {
  for (StdoutMode mode : {StdoutMode::Closed, StdoutMode::BrokenPipe}) {
    RunOptions options;
    options.stdout_mode = mode;
    const auto result = run_wakemark({"-n", "x", "-u", "/dev/null"}, options);
    EXPECT_THAT(result, testing::ExitedWith(0));
  }
}

// Sets a variable of this process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      saved_ = old;
    }
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The sanitizer builds set their options for the test run; the program under test must run
// with them, or its reports would go unseen.
TEST(TestHarness, SanitizerSettingsReachTheProgramUnderTest) {
  const ScopedVariable ubsan("UBSAN_OPTIONS", "halt_on_error=1");
  const ScopedVariable tsan("TSAN_OPTIONS", "from-the-test-run");
  RunOptions options;
  options.environment = {{"TSAN_OPTIONS", "set-by-the-test"}};
  const auto result = testing::run_binary(
      "/bin/sh", {"-c", "printf '%s|%s' \"$UBSAN_OPTIONS\" \"$TSAN_OPTIONS\""}, options);
  EXPECT_EQ(result.standard_output, "halt_on_error=1|set-by-the-test");
}

}  // namespace
}  // namespace wakemark
