/*
 * Runs the wakemark program end to end on small login histories and checks what lands on standard
 * output and standard error. Builders write a temporary history, run_wakemark starts the program
 * on it, and split_console_output separates the JSON span lines from the log lines. Session spans
 * come before the run span that is their parent, so the run span is the last one. The remaining
 * cases change the output stream, the environment or the path, and check the exit status with what
 * is still printed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crate_info.hpp"
#include "e2e/run_wakemark.hpp"
#include "support/console_lines.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using testing::run_wakemark;
using testing::RunOptions;
using testing::split_console_output;
using testing::WtmpBuilder;

TEST(ConsoleOutput, SessionLinesThenTheRunSpanInOneTrace) {
  const std::string path = WtmpBuilder()
                               .boot(100)
                               .unknown_type(10)
                               .shutdown(200)
                               .shutdown(300)
                               .boot(400)
                               .write_temporary();
  // Three sessions come out of these records. 100 to 200 is complete, the shutdown at 300 has no
  // boot and so starts at the previous shutdown, 200, and the boot at 400 has no end yet. The
  // unknown record makes no session.
  const auto result = run_wakemark({"-n", "myhost", "-u", path});
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  const auto output = split_console_output(result.standard_output);
  // ASSERT rather than EXPECT, since the fixed indices below would run past the end of a shorter
  // vector.
  ASSERT_EQ(output.spans.size(), 4u);
  const auto& run = output.spans[3];
  EXPECT_EQ(run["name"], "wakemark");
  // An all-zero parent id marks a root span.
  EXPECT_EQ(run["parentSpanId"], "0000000000000000");
  EXPECT_EQ(run["events"][0]["attributes"][0]["value"]["stringValue"], "unknown type 10");
  // Expected start in nanoseconds and status of each session, in print order; record times are in
  // seconds, so 100 becomes 100'000'000'000. The status is compared as a whole object, so the
  // complete session must carry no message.
  const std::vector<std::pair<std::uint64_t, nlohmann::json>> sessions{
      {100'000'000'000, {{"code", 2}}},
      {200'000'000'000, {{"message", "No boot time recorded"}, {"code", 1}}},
      {400'000'000'000, {{"message", "Ongoing session"}, {"code", 1}}}};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(output.spans[i]["name"], "session");
    EXPECT_EQ(output.spans[i]["traceId"], run["traceId"]);
    EXPECT_EQ(output.spans[i]["parentSpanId"], run["spanId"]);
    EXPECT_EQ(output.spans[i]["startTimeUnixNano"], sessions[i].first);
    EXPECT_EQ(output.spans[i]["status"], sessions[i].second);
  }
  EXPECT_THAT(output.other_lines, ::testing::ElementsAre(HasSubstr("Running wakemark version " +
                                                                   CrateInfo::get().version),
                                                         HasSubstr("[Ok(()), Ok(())]")));
}

// The same history kept by wtmpdb gives the same sessions as from wtmp, and leaves no event.
TEST(ConsoleOutput, ADatabaseGivesTheSessionsOfTheSameHistoryInWtmp) {
  const std::string wtmp = WtmpBuilder()
                               .boot(100)
                               .user_process(150, "root")
                               .shutdown(200)
                               .boot(300)
                               .boot(400)
                               .write_temporary();
  // This builder takes microseconds where the wtmp one takes seconds: 100'000'000 here is 100
  // there. A boot's second argument is its shutdown time, left out for the boots at 300 and 400.
  // The user entries must add no session in either format.
  const std::string database = testing::WtmpdbBuilder()
                                   .boot(100'000'000, 200'000'000)
                                   .user(150'000'000, 160'000'000)
                                   .boot(300'000'000)
                                   .boot(400'000'000)
                                   .write_temporary();
  std::vector<std::vector<nlohmann::json>> sessions;
  for (const std::string& path : {wtmp, database}) {
    SCOPED_TRACE(path);
    const auto result = run_wakemark({"-n", "h", "-u", path});
    ASSERT_THAT(result, testing::ExitedWith(0));
    const auto output = split_console_output(result.standard_output);
    ASSERT_EQ(output.spans.size(), 4u);
    // Needs contains(), because operator[] on a const json requires the key to exist.
    EXPECT_FALSE(output.spans[3].contains("events"));
    std::vector<nlohmann::json> described;
    // Reduces each session to a JSON array of name, start, status and end. The third session is
    // still ongoing and has no recorded end to compare, so null takes its place.
    for (std::size_t i = 0; i < 3; ++i) {
      const nlohmann::json& span = output.spans[i];
      described.push_back({span["name"], span["startTimeUnixNano"], span["status"],
                           i < 2 ? span["endTimeUnixNano"] : nlohmann::json()});
    }
    sessions.push_back(std::move(described));
  }
  EXPECT_EQ(sessions[1], sessions[0]);
  // Indices are the wtmp run, its second session, then the status. The boot at 300 is followed by
  // another boot at 400, which leaves it without a shutdown. Equality alone would not show that
  // this message is right.
  EXPECT_EQ(sessions[0][1][2]["message"], "No shutdown time recorded");
}

TEST(ConsoleOutput, BrokenPipeStillExitsZeroAndTheReporterSaysWhy) {
  RunOptions options;
  options.stdout_mode = testing::StdoutMode::BrokenPipe;
  const std::string path = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  const auto result = run_wakemark({"-n", "x", "-u", path}, options);
  EXPECT_THAT(result, testing::ExitedWith(0));
  // Two writers fail on the same closed pipe and each reports it in its own words: the span
  // exporter here, the log below. Neither failure changes the exit status.
  EXPECT_THAT(
      result.standard_error,
      HasSubstr("OpenTelemetry trace error occurred. Exporter console encountered the following "
                "error(s): Broken pipe (os error 32)\n"));
  EXPECT_THAT(result.standard_error,
              HasSubstr("wakemark: a log event was not written: Broken pipe (os error 32)\n"));
}

// A standard output left in non-blocking mode and read slowly gets every line whole, as a slow
// blocking reader does, and nothing is reported as failed.
TEST(ConsoleOutput, ANonBlockingStandardOutputReadSlowlyGetsEveryLineWhole) {
  constexpr int PAIRS = 600;  // some 300 KB of span lines: several times a pipe's buffer
  WtmpBuilder history;
  for (int i = 0; i < PAIRS; ++i) {
    // Pairs never overlap: the first is 1000 to 1005, the next 1010 to 1015. The builder is
    // changed in place, so the loop can drop the returned value.
    history.boot(1000 + 10 * i).shutdown(1005 + 10 * i);
  }
  RunOptions options;
  options.stdout_mode = testing::StdoutMode::SlowNonBlocking;
  const auto result = run_wakemark({"-n", "x", "-u", history.write_temporary()}, options);
  ASSERT_THAT(result, testing::ExitedWith(0));
  EXPECT_EQ(result.standard_error, "");
  // back() on an empty string is undefined, hence the ASSERT.
  ASSERT_FALSE(result.standard_output.empty());
  EXPECT_EQ(result.standard_output.back(), '\n');
  std::size_t documents = 0;
  std::size_t start = 0;
  // Walks the raw output by newline. Text after the last newline would not be visited, which is
  // why the final character is checked first.
  for (std::size_t end = result.standard_output.find('\n'); end != std::string::npos;
       start = end + 1, end = result.standard_output.find('\n', start)) {
    const std::string line = result.standard_output.substr(start, end - start);
    if (line.starts_with('{')) {
      ++documents;
      EXPECT_TRUE(nlohmann::json::accept(line)) << "not one JSON document: " << line.substr(0, 200);
      // The search starts at 1 to pass over the line's own opening at 0, so any hit is a second
      // document joined to the first.
      EXPECT_EQ(line.find("{\"resourceSpans\"", 1), std::string::npos)
          << "two documents on one line";
    }
  }
  // One span per boot and shutdown pair plus the run span: 601.
  EXPECT_EQ(documents, static_cast<std::size_t>(PAIRS + 1));
  const auto output = split_console_output(result.standard_output);
  EXPECT_THAT(output.other_lines, ::testing::ElementsAre(HasSubstr("Running wakemark version"),
                                                         HasSubstr("[Ok(()), Ok(())]")));
}

TEST(ConsoleOutput, SamplerFromTheEnvironment) {
  const std::string path = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  RunOptions off;
  off.environment = {{"OTEL_TRACES_SAMPLER", "always_off"}};
  const auto nothing = run_wakemark({"-n", "x", "-u", path}, off);
  EXPECT_THAT(nothing, testing::ExitedWith(0));
  // With sampling off not even the run span is printed, yet both flushes still succeed.
  EXPECT_TRUE(split_console_output(nothing.standard_output).spans.empty());
  EXPECT_THAT(nothing.standard_output, HasSubstr("[Ok(()), Ok(())]"));

  RunOptions bogus;
  bogus.environment = {{"OTEL_TRACES_SAMPLER", "bogus"}};
  const auto everything = run_wakemark({"-n", "x", "-u", path}, bogus);
  // An unrecognised sampler falls back to the default, which keeps both spans: one session and the
  // run. The message is compared whole, so nothing else may reach standard error.
  EXPECT_EQ(split_console_output(everything.standard_output).spans.size(), 2u);
  EXPECT_EQ(everything.standard_error,
            "OpenTelemetry error occurred. Unrecognised OTEL_TRACES_SAMPLER value: bogus. Falling "
            "back to "
            "default: parentbased_always_on\n");
}

TEST(ConsoleOutput, MissingFileExits101AndTheRunSpanStillPrints) {
  const auto result = run_wakemark({"-n", "x", "-u", "/nonexistent/wtmp"});
  EXPECT_THAT(result, testing::ExitedWith(101));
  const auto output = split_console_output(result.standard_output);
  // The history cannot be opened, so there are no sessions and the run span stands alone at index
  // 0.
  ASSERT_EQ(output.spans.size(), 1u);
  EXPECT_EQ(output.spans[0]["name"], "wakemark");
  EXPECT_FALSE(output.spans[0].contains("events"));
}

// The panic record shows the path escaped, on its one line: nothing after a newline in it
// stands on a line of its own that reads like a record of the program.
TEST(ConsoleOutput, APathCannotForgeALogLine) {
  // The path holds a real newline followed by text shaped like a log record, then the escape
  // sequence that clears a terminal.
  const auto result = run_wakemark(
      {"-n", "x", "-u", "missing-file\n2024-01-01T00:00:00.000000Z  INFO injected line\x1b[2J"});
  EXPECT_THAT(result, testing::ExitedWith(101));
  EXPECT_THAT(
      result.standard_output,
      HasSubstr("panicked at 'could not open the login-accounting file "
                "\"missing-file\\n2024-01-01T00:00:00.000000Z"
                "  INFO injected line\\u{1b}[2J\": No such file or directory (os error 2)'"));
  EXPECT_THAT(result.standard_output,
              ::testing::Not(HasSubstr("\n2024-01-01T00:00:00.000000Z  INFO injected")));
  EXPECT_THAT(result.standard_output, ::testing::Not(HasSubstr("\x1b[2J")));
}

TEST(ConsoleOutput, ResourceIgnoresOtelServiceVariables) {
  RunOptions options;
  options.environment = {{"OTEL_SERVICE_NAME", "other"}, {"OTEL_RESOURCE_ATTRIBUTES", "a=b"}};
  const auto result = run_wakemark({"-n", "h", "-s", "svc", "-t", "", "-u", "/dev/null"}, options);
  EXPECT_THAT(result, testing::ExitedWith(0));
  const std::string& out = result.standard_output;
  // Matches raw text, which fixes the attribute order as well. The closing bracket right after
  // host.name shows that a=b was not added, and svc from the command line stands where the
  // variable says other.
  EXPECT_THAT(out, HasSubstr("{\"resource\":{\"attributes\":[{\"key\":\"service.name\",\"value\":{"
                             "\"stringValue\":\"svc\"}},"
                             "{\"key\":\"host.name\",\"value\":{\"stringValue\":\"h\"}}]}"));
  EXPECT_THAT(out, HasSubstr("\"scope\":{\"name\":\"wakemark.tracing\"}"));
  EXPECT_THAT(out, HasSubstr("\"name\":\"wakemark\""));
}

}  // namespace
}  // namespace wakemark
