/*
 * Checks the program's own log lines: their format, filtering by WAKEMARK_LOG, colour, journal
 * priorities and the panic record. Each test starts the real binary, through run_with when only
 * the environment and path vary, or through run_binary when another executable or a journal stream
 * is involved. The captured output is then split into spans and other lines, because filters and
 * failures that affect the log must leave the spans on the console.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crate_info.hpp"
#include "e2e/run_wakemark.hpp"
#include "support/build_paths.hpp"
#include "support/console_lines.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark {
namespace {

// The build's version (a package's names its Debian revision), its dots as a pattern.
const std::string BUILD_VERSION_PATTERN = [] {
  // Built during static initialisation, before any test runs. A version such as 1.2.3 becomes
  // 1\.2\.3, as a bare dot in a pattern would match any character.
  std::string pattern;
  for (const char c : CrateInfo::get().version) {
    pattern += c == '.' ? std::string("\\.") : std::string(1, c);
  }
  return pattern;
}();

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::run_wakemark;
using testing::RunOptions;
using testing::split_console_output;
using testing::WtmpBuilder;

// Runs the program on one history with a fixed host name, so that a test varies only the
// environment and the path.
testing::RunResult run_with(std::map<std::string, std::string> environment,
                            const std::string& path) {
  RunOptions options;
  options.environment = std::move(environment);
  return run_wakemark({"-n", "x", "-u", path}, options);
}

TEST(DiagnosticLog, DefaultRunPrintsExactlyItsTwoLinesAroundTheSpans) {
  const std::string path = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  const auto result = run_with({{"NO_COLOR", "1"}}, path);
  ASSERT_THAT(result, testing::ExitedWith(0));
  // Microsecond precision, in UTC. The two spaces before INFO in the patterns are a separator and
  // the padding of the level to five columns; ERROR has only the separator.
  const std::string timestamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z";
  EXPECT_THAT(split_console_output(result.standard_output).other_lines,
              ElementsAre(MatchesRegex(timestamp + "  INFO Running wakemark version " +
                                       BUILD_VERSION_PATTERN),
                          MatchesRegex(timestamp + "  INFO \\[Ok\\(\\(\\)\\), Ok\\(\\(\\)\\)\\]")));
  // Order on standard output: start-up line, the two spans, the flush results.
  const std::string& out = result.standard_output;
  // find gives the first span and rfind the last, so the two comparisons enclose all of them. Text
  // that is absent gives npos, greater than any position, so the second comparison relies on the
  // ElementsAre check above.
  EXPECT_LT(out.find("Running"), out.find("resourceSpans"));
  EXPECT_GT(out.find("[Ok(()), Ok(())]"), out.rfind("resourceSpans"));
  EXPECT_EQ(split_console_output(out).spans.size(), 2u);
}

TEST(DiagnosticLog, FiltersThatHideTheProgramsOwnLinesStillExportEverySpan) {
  // A complete session matters here: a history without a boot or shutdown logs a warning, which
  // the filters that admit warnings would let through.
  const std::string path = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  // Each filter hides INFO in its own way: a higher level, a later level that overrides an earlier
  // one, a directive for another target only, and off.
  for (const char* filter : {"warn", "info,warn", "foo=debug", "off"}) {
    SCOPED_TRACE(filter);
    const auto result = run_with({{"WAKEMARK_LOG", filter}}, path);
    EXPECT_THAT(result, testing::ExitedWith(0));
    const auto output = split_console_output(result.standard_output);
    EXPECT_TRUE(output.other_lines.empty());
    EXPECT_EQ(output.spans.size(), 2u);
    EXPECT_EQ(result.standard_error, "");
  }
}

TEST(DiagnosticLog, RejectedPieceIsReportedOnStandardErrorAndTheDefaultApplies) {
  const auto result = run_with({{"WAKEMARK_LOG", "nonsense=verbose"}}, "/dev/null");
  EXPECT_EQ(result.standard_error, "ignoring `nonsense=verbose`: invalid filter directive\n");
  // The start-up line, the warning that the empty history holds no boot, and the flush line.
  const auto lines = split_console_output(result.standard_output).other_lines;
  // Guards lines[1] below.
  ASSERT_EQ(lines.size(), 3u);
  // NO_COLOR is not set, so a colour reset stands between the level and the message.
  EXPECT_THAT(lines[1],
              ::testing::HasSubstr("WARN\x1b[0m no boot or shutdown record in \"/dev/null\""));
}

// Where systemd connects a stream to the journal, its lines carry their priority: a run that lost
// its spans shows among the warnings, the reporter's lines among the errors. Span lines stay
// as they are (info).
TEST(DiagnosticLog, InTheJournalEachLineCarriesItsPriority) {
  const std::string path = WtmpBuilder().boot(100).shutdown(200).write_temporary();
  RunOptions options;
  // Nothing is expected to listen on this local port, so the export is refused while the console
  // still gets its spans.
  options.environment = {{"NO_COLOR", "1"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"}};
  options.journal_stream = testing::JournalStream::StandardOutput;
  const auto down =
      testing::run_binary(::wakemark::testing::wakemark_binary(), {"-n", "x", "-u", path}, options);
  EXPECT_THAT(down, testing::ExitedWith(0));
  const auto output = split_console_output(down.standard_output);
  EXPECT_EQ(output.spans.size(), 2u);
  // Priorities follow syslog: 6 is info, 4 warning, 3 error. The flush line still reads INFO but
  // is filed as a warning because one of its results is an Err.
  EXPECT_THAT(
      output.other_lines,
      ElementsAre(MatchesRegex("<6>[0-9T:.Z-]+  INFO Running wakemark version .*"),
                  MatchesRegex("<4>[0-9T:.Z-]+  INFO \\[Err\\(Other\\(.*Connection refused.*")));

  // The options are reused, so the refused endpoint stays in force while standard output now
  // breaks too. The reports then go to standard error, the stream connected to the journal this
  // time.
  options.stdout_mode = testing::StdoutMode::BrokenPipe;
  options.journal_stream = testing::JournalStream::StandardError;
  const auto broken =
      testing::run_binary(::wakemark::testing::wakemark_binary(), {"-n", "x", "-u", path}, options);
  EXPECT_THAT(broken, testing::ExitedWith(0));
  // With empty output the loop below would check nothing and pass.
  ASSERT_FALSE(broken.standard_error.empty());
  for (std::size_t start = 0; start < broken.standard_error.size();) {
    const std::size_t end = broken.standard_error.find('\n', start);
    EXPECT_EQ(broken.standard_error.substr(start, 3), "<3>")
        << broken.standard_error.substr(start, end - start);
    // A last line without a newline ends the loop; otherwise the next line starts just after the
    // newline.
    start = end == std::string::npos ? broken.standard_error.size() : end + 1;
  }
}

// A refused command line (a bad WAKEMARK_ARGS in the service) is filed as an error, every line.
TEST(DiagnosticLog, InTheJournalARefusedCommandLineIsAnError) {
  RunOptions options;
  options.journal_stream = testing::JournalStream::StandardError;
  const auto refused = testing::run_binary(::wakemark::testing::wakemark_binary(),
                                           {"-n", "x", "--no-such-option"}, options);
  EXPECT_THAT(refused, testing::ExitedWith(2));
  ASSERT_FALSE(refused.standard_error.empty());
  std::string unprefixed;
  for (std::size_t start = 0; start < refused.standard_error.size();) {
    // The end is the newline itself or, for a last line without one, the final character. In
    // "<3>ab\n" it is 5 and the line has six characters; in "<3>ab" it is 4 and the line has five.
    // Keeping the newlines lets the pieces join back into the exact message.
    const std::size_t end =
        std::min(refused.standard_error.find('\n', start), refused.standard_error.size() - 1);
    const std::string line = refused.standard_error.substr(start, end + 1 - start);
    EXPECT_EQ(line.substr(0, 3), "<3>") << line;
    // The min keeps substr from throwing on a line shorter than the prefix, such as a lone
    // newline.
    unprefixed += line.substr(std::min<std::size_t>(3, line.size()));
    start = end + 1;
  }
  // The same message as outside the journal.
  EXPECT_EQ(unprefixed, testing::run_binary(::wakemark::testing::wakemark_binary(),
                                            {"-n", "x", "--no-such-option"})
                            .standard_error);
}

TEST(DiagnosticLog, MissingFileIsOnePanicRecordOnStandardOutput) {
  const auto result = run_with({{"NO_COLOR", "1"}}, "/nonexistent/wtmp");
  EXPECT_THAT(result, testing::ExitedWith(101));
  EXPECT_EQ(result.standard_error, "");
  const auto output = split_console_output(result.standard_output);
  ASSERT_EQ(output.spans.size(), 1u);
  EXPECT_EQ(output.spans[0]["name"], "wakemark");
  const std::string& out = result.standard_output;
  // The record names the source file that raised the panic, so moving the opening of the history
  // elsewhere means changing this text.
  EXPECT_THAT(
      out, HasSubstr(" ERROR thread 'main' panicked at 'could not open the login-accounting file "
                     "\"/nonexistent/wtmp\": No such file or directory (os error 2)': "
                     "app/src/history/byte_source.cpp:"));
  // First and last occurrence coincide, so there is exactly one record.
  EXPECT_EQ(out.find("panicked"), out.rfind("panicked"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("[Ok(()), Ok(())]")));
}

// A binary without symbols, as a package installs it: each frame of the trace names its object
// and its offset there, which addr2line turns into a function and a line with the debug
// information the binary was built with (the dbgsym package's, for a package).
TEST(DiagnosticLog, AStrippedBinarysFramesNameTheirObjectAndOffset) {
  const std::string stripped = testing::make_temporary_directory() + "/wakemark";
  const testing::RunResult strip = testing::run_binary(
      "/usr/bin/strip", {"-o", stripped, ::wakemark::testing::wakemark_binary()});
  // Tools differ in which binaries they can handle, so a failure of strip skips the test instead
  // of failing it.
  if (strip.status != 0) {
    GTEST_SKIP() << "strip cannot strip this build's binary: " << strip.standard_error;
  }
  testing::RunOptions options;
  options.environment = {{"NO_COLOR", "1"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"}};
  const testing::RunResult run =
      testing::run_binary(stripped, {"-n", "x", "-u", "/nonexistent"}, options);
  EXPECT_THAT(run, testing::ExitedWith(101));
  // Frame 0 is the innermost one, where the panic was raised.
  const std::string frame_start = " 0# 0x";
  const std::size_t frame = run.standard_output.find(frame_start);
  ASSERT_NE(frame, std::string::npos) << run.standard_output;
  const std::string line =
      run.standard_output.substr(frame, run.standard_output.find('\n', frame) - frame);
  // The address is sixteen upper-case hex digits, padded, while the offset is lower-case and
  // unpadded.
  EXPECT_THAT(line, MatchesRegex(" 0# 0x[0-9A-F]{16} in " + stripped + "\\+0x[0-9a-f]+"));
  // Searches from the right because the path may itself contain a plus sign. A line ending in
  // wakemark+0x1a2b gives 0x1a2b.
  const std::string offset = line.substr(line.rfind('+') + 1);
  // The offset is looked up in the unstripped binary, which works because stripping removes
  // symbols without moving code. The options ask for function names, demangled, including inlined
  // callers.
  const testing::RunResult resolved =
      testing::run_binary("/usr/bin/addr2line",
                          {"-f", "-C", "-i", "-e", ::wakemark::testing::wakemark_binary(), offset});
  if (resolved.status == 127) {
    GTEST_SKIP() << "addr2line is not installed here";
  }
  EXPECT_THAT(resolved.standard_output, HasSubstr("FileByteSource"));
  // Its file and line, where the build has line tables (not a plain Release build's).
  const testing::RunResult unstripped = testing::run_binary(
      ::wakemark::testing::wakemark_binary(), {"-n", "x", "-u", "/nonexistent"}, options);
  if (unstripped.standard_output.find(" 0# wakemark::") != std::string::npos &&
      unstripped.standard_output.find(" at app/src/") != std::string::npos) {
    EXPECT_THAT(resolved.standard_output, HasSubstr("app/src/history/byte_source.cpp:"));
  }
}

TEST(DiagnosticLog, FilterOffLeavesOnlyTheExitStatusOfAFailure) {
  const auto result = run_with({{"WAKEMARK_LOG", "off"}}, "/nonexistent/wtmp");
  EXPECT_THAT(result, testing::ExitedWith(101));
  EXPECT_EQ(result.standard_error, "");
  // The panic record is filtered like any other line, which leaves the status and the run span as
  // the only signs of the run.
  const auto output = split_console_output(result.standard_output);
  EXPECT_TRUE(output.other_lines.empty());
  EXPECT_EQ(output.spans.size(), 1u);  // the run span still reaches the console
}

TEST(DiagnosticLog, ColourIsOnForPipesAndFilesUnlessNoColorIsSet) {
  const auto coloured = run_with({}, "/dev/null");
  EXPECT_THAT(coloured.standard_output, HasSubstr("\x1b[32m INFO\x1b[0m Running wakemark"));
  // An empty NO_COLOR counts as unset, so the output still holds an escape sequence, here the one
  // for dim text.
  const auto empty_no_color = run_with({{"NO_COLOR", ""}}, "/dev/null");
  EXPECT_THAT(empty_no_color.standard_output, HasSubstr("\x1b[2m"));
  const auto plain = run_with({{"NO_COLOR", "1"}}, "/dev/null");
  EXPECT_EQ(plain.standard_output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace wakemark
