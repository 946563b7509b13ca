#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using testing::RunOptions;
using testing::run_wakemark;
using testing::StdoutMode;

TEST(RunSequence, HostNameFromEnvironmentIsNotAnOption) {
  RunOptions options;
  options.environment = {{"HOST_NAME", "x"}};
  const auto result = run_wakemark({}, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.standard_error, HasSubstr("--host-name <HOST_NAME>"));
  EXPECT_EQ(result.standard_output, "");
}

TEST(RunSequence, HelpExitsZeroOnStandardOutput) {
  const auto result = run_wakemark({"-h", "--bogus"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.standard_output, HasSubstr("Usage: wakemark [OPTIONS] --host-name"));
  EXPECT_EQ(result.standard_error, "");
}

TEST(RunSequence, CompletedRunPrintsTheStartUpLine) {
  const auto result = run_wakemark({"-n", "x", "-u", "/dev/null"});
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, HasSubstr("Running wakemark version 0.1.0-dev\n"));
}

TEST(RunSequence, ClosedOrBrokenStandardOutputStillExitsZero) {
  for (StdoutMode mode : {StdoutMode::Closed, StdoutMode::BrokenPipe}) {
    RunOptions options;
    options.stdout_mode = mode;
    const auto result = run_wakemark({"-n", "x", "-u", "/dev/null"}, options);
    EXPECT_EQ(result.status, 0) << result.standard_error;
  }
}

}  // namespace
}  // namespace wakemark
