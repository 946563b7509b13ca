#include "base/escape.hpp"

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "history/login_history.hpp"
#include "http/uri.hpp"
#include "logging/filter.hpp"
#include "logging/line_format.hpp"
#include "sessions/no_boot_warning.hpp"
#include "support/captured_stderr.hpp"
#include "support/fake_environment.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"
#include "tracing/trace_config.hpp"
#include "tracing/trace_result.hpp"

namespace wakemark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Escape, EachKindOfCharacterAsTheQuotesPromise) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain /var/log/wtmp", "plain /var/log/wtmp"},
      {"a \"q\" and \\ b", "a \\\"q\\\" and \\\\ b"},
      {"line\nfeed\rreturn\ttab", "line\\nfeed\\rreturn\\ttab"},
      {std::string("nul\0bell\x07"
                   "esc\x1b[31mdel\x7f",
                   21),
       "nul\\u{0}bell\\u{7}esc\\u{1b}[31mdel\\u{7f}"},
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\u{85} \\u{9b}"},
      {"bidi \xe2\x80\xaa \xe2\x80\xae \xe2\x81\xa6 \xe2\x81\xa9",
       "bidi \\u{202a} \\u{202e} \\u{2066} \\u{2069}"},
      // Printable text beyond ASCII stays as it is; ill-formed bytes are shown one by one.
      {"caf\xc3\xa9 \xe2\x80\x8b \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\x8b \xf0\x9f\x98\x80"},
      {"bad \xff\xc3 \xed\xa0\x80", "bad \\x{ff}\\x{c3} \\x{ed}\\x{a0}\\x{80}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escape_text(c.text), c.escaped);
    EXPECT_EQ(quote_text(c.text), "\"" + c.escaped + "\"");
  }
}

// A newline from outside would start a line of its own that looks like the program's record.
const std::string FORGED = "x\n2024-01-01T00:00:00.000000Z  INFO injected line\x1b[2J";
const std::string FORGED_ESCAPED = "x\\n2024-01-01T00:00:00.000000Z  INFO injected line\\u{1b}[2J";

std::string fatal_text(const std::function<void()>& fail) {
  testing::CapturedStderr report;
  try {
    fail();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "no fatal failure";
}

// A word offered in a command reads back, through a real shell, as the very text: nothing in
// it expands or runs.
TEST(Escape, AShellQuotedWordIsTheTextItselfToTheShell) {
  for (const std::string text :
       {"wal $HOME `x`.db", "it's", "a\"b\\c", "$(echo run)", "'", "", "-x"}) {
    SCOPED_TRACE(text);
    FILE* shell = ::popen(("printf '%s' " + shell_quote_text(text)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
      read.append(buffer, n);
    }
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_EQ(read, text);
  }
  EXPECT_EQ(shell_quote_text("a\nb"), "'a\\nb'");  // on one line
}

TEST(Escape, EveryPlaceWhereInputReachesARecord) {
  const std::string folder = testing::make_temporary_directory();
  const std::string database =
      testing::WtmpdbBuilder().schema("CREATE TABLE other(x)").write(folder + "/" + FORGED + ".db");
  std::string filter_report;
  (void)logging::Filter::parse("info," + FORGED,
                               [&](const std::string& line) { filter_report += line; });
  std::string config_report;
  (void)tracing::trace_config_from_env(testing::environment_of({{"OTEL_TRACES_SAMPLER", FORGED}}),
                                       [&](const std::string& line) { config_report += line; });
  std::string log_line;
  const logging::Message message("text", {{"field", FORGED}});
  const std::vector<logging::ScopeInfo> scopes;
  logging::format_line(log_line, logging::Record{logging::Level::Info, "t", message, scopes, {}},
                       {}, false);

  struct Case {
    const char* place;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a file that cannot be opened",
       fatal_text([&] { (void)history::open_login_history("/nonexistent/" + FORGED); }),
       "\"/nonexistent/" + FORGED_ESCAPED + "\""},
      {"a database that cannot be read",
       fatal_text([&] { (void)history::open_login_history(database); }),
       "\"" + escape_text(folder) + "/" + FORGED_ESCAPED + ".db\""},
      {"the warning for a wtmp without boots",
       sessions::no_boot_warning(FORGED, history::HistoryFormat::Wtmp, database),
       "\"" + FORGED_ESCAPED + "\""},
      {"a URI", http::uri_for_display("http://user:secret@host/" + FORGED),
       "http://***@host/" + FORGED_ESCAPED},
      {"a rejected log filter piece", filter_report, "`" + FORGED_ESCAPED + "`"},
      {"a setting's value in a configuration message", config_report, FORGED_ESCAPED},
      {"a log field's text value", log_line, "field=\"" + FORGED_ESCAPED + "\""},
      {"a flush result",
       tracing::TraceResult::failure(tracing::TraceError::other(FORGED)).debug_form(),
       "\"" + FORGED_ESCAPED + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    EXPECT_THAT(c.text, HasSubstr(c.expected));
    EXPECT_THAT(c.text, Not(HasSubstr("\n2024")));
  }
}

}  // namespace
}  // namespace wakemark
