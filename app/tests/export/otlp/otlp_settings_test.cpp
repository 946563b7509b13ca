#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crate_info.hpp"
#include "export/otlp/collector_uri.hpp"
#include "export/otlp/otlp_headers.hpp"
#include "support/fake_environment.hpp"

namespace wakemark::span_export {
namespace {

using ::testing::ElementsAre;
using testing::environment_of;
using ::testing::HasSubstr;

TEST(CollectorUri, VariablesThenTheOptionFirstUsableWins) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string option;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "http://127.0.0.1:4318", "http://127.0.0.1:4318/v1/traces"},
      {{}, "http://collector:4318/", "http://collector:4318//v1/traces"},
      {{}, "", "/v1/traces"},  // relative: refused only when exporting
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"}},
       "http://option:2",
       "http://base:1/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"},
        {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://t:3/x"}},
       "http://option:2",
       "http://t:3/x"},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://has space"}},
       "http://option:2",
       "http://option:2/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://bad uri"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"}},
       "http://option:2",
       "http://base:1/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", ""}},
       "http://option:2",
       ""},  // empty is a URI reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env) + " " + c.option);
    const auto uri = resolve_collector_uri(c.option, environment_of(c.env));
    ASSERT_TRUE(std::holds_alternative<std::string>(uri));
    EXPECT_EQ(std::get<std::string>(uri), c.expected);
  }
}

TEST(CollectorUri, AnOptionThatIsNoUriNamesTheFailureAndTheKind) {
  const auto uri = resolve_collector_uri("http://my collector:4318", environment_of({}));
  ASSERT_TRUE(std::holds_alternative<InvalidCollectorUri>(uri));
  const std::string rendering = std::get<InvalidCollectorUri>(uri).rendering();
  EXPECT_THAT(rendering, HasSubstr("ExportFailed(InvalidUri"));
  EXPECT_THAT(rendering, HasSubstr("SyntaxError"));
  EXPECT_THAT(rendering, HasSubstr("position: 9"));
}

TEST(CollectorUri, PasswordsAreNotShown) {
  const auto uri = resolve_collector_uri("http://ops:s3cret@collector/a b", environment_of({}));
  ASSERT_TRUE(std::holds_alternative<InvalidCollectorUri>(uri));
  EXPECT_THAT(std::get<InvalidCollectorUri>(uri).rendering(), ::testing::Not(HasSubstr("s3cret")));
  // The whole user information goes, whatever it holds; text that is no URI included.
  const std::pair<const char*, const char*> shown[] = {
      {"http://ops:s3cret@collector:4318/v1/traces", "http://***@collector:4318/v1/traces"},
      {"http://TOKEN@collector/", "http://***@collector/"},
      {"http://alice:pw/Hunter2Secret@127.0.0.1:9", "http://***@127.0.0.1:9"},
      {"http://alice:pw?x#Hunter2@127.0.0.1:9/v1/traces", "http://***@127.0.0.1:9/v1/traces"},
      {"http://my proxy:se cret@proxy:3128", "http://***@proxy:3128"},
      {"http://collector:4318/v1/traces", "http://collector:4318/v1/traces"},
      {"collector@4318", "collector@4318"},
  };
  for (const auto& [given, expected] : shown) {
    EXPECT_EQ(http::uri_for_display(given), expected);
  }
  for (const char* option :
       {"http://alice:pw/Hunter2Secret@127.0.0.1:9 x", "http://Hunter2Secret@bad host/"}) {
    const auto invalid = resolve_collector_uri(option, environment_of({}));
    ASSERT_TRUE(std::holds_alternative<InvalidCollectorUri>(invalid)) << option;
    EXPECT_THAT(std::get<InvalidCollectorUri>(invalid).rendering(),
                ::testing::Not(HasSubstr("Hunter2")));
  }
}

std::vector<std::string> headers_of(std::map<std::string, std::string> env) {
  std::vector<std::string> out;
  for (const http::HttpHeader& header :
       otlp_headers_from_env(environment_of(std::move(env)), CrateInfo::get().version)) {
    out.push_back(header.name + ": " + header.value);
  }
  return out;
}

TEST(OtlpHeaders, ListIsSplitTrimmedValidatedAndLowerCased) {
  const std::string agent = "user-agent: " + otlp_user_agent(CrateInfo::get().version);
  EXPECT_THAT(headers_of({}), ElementsAre(agent));
  EXPECT_THAT(headers_of({{"OTEL_EXPORTER_OTLP_HEADERS",
                           "x-tenant=blue, x-team = ops ,broken,=x,empty=,x-q=a=b"}}),
              ElementsAre(agent, "x-tenant: blue", "x-team: ops", "x-q: a=b"));
  EXPECT_THAT(headers_of({{"OTEL_EXPORTER_OTLP_HEADERS",
                           "X-Key=1,x-key=2,User-Agent=mine,bad name=3,ctl=a\x01,"
                           "tab=a\tb,del=\x7f"}}),
              ElementsAre("user-agent: mine", "x-key: 2", "tab: a\tb"));
  // The traces variable shadows the general one, even when it is empty.
  EXPECT_THAT(headers_of({{"OTEL_EXPORTER_OTLP_TRACES_HEADERS", "a=1"},
                          {"OTEL_EXPORTER_OTLP_HEADERS", "b=2"}}),
              ElementsAre(agent, "a: 1"));
  EXPECT_THAT(headers_of({{"OTEL_EXPORTER_OTLP_TRACES_HEADERS", ""},
                          {"OTEL_EXPORTER_OTLP_HEADERS", "b=2"}}),
              ElementsAre(agent));
  // Headers that frame the request are the HTTP client's alone.
  EXPECT_THAT(
      headers_of(
          {{"OTEL_EXPORTER_OTLP_HEADERS",
            "content-length=5,Transfer-Encoding=chunked,connection=close,expect=100-continue,"
            "upgrade=h2c,te=trailers,trailer=x,keep-alive=5,proxy-connection=close,host=other,x-a="
            "1"}}),
      ElementsAre(agent, "host: other", "x-a: 1"));
  // Taken literally: no percent-decoding.
  EXPECT_THAT(headers_of({{"OTEL_EXPORTER_OTLP_HEADERS", "authorization=Basic%20abc"}}),
              ElementsAre(agent, "authorization: Basic%20abc"));
}

// A variable that is set but passed over gets one warning: which, why, and where the spans go.
TEST(CollectorUri, AVariablePassedOverIsNamedWithWhereTheSpansGo) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> warnings;
  };
  const std::string advice =
      "; the endpoint needs http://, for example http://127.0.0.1:4318), so the spans go to ";
  const Case cases[] = {
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "127.0.0.1:4319"}},
       {"OTEL_EXPORTER_OTLP_ENDPOINT is ignored: \"127.0.0.1:4319/v1/traces\" is no URI (invalid "
        "at byte 9" +
        advice + "http://option:2/v1/traces"}},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://ops:Hunter2@bad host"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"}},
       {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT is ignored: \"http://***@bad host\" is no URI (invalid "
        "at byte 22" +
        advice + "http://base:1/v1/traces"}},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "a b"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "c d"}},
       {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT is ignored: \"a b\" is no URI (invalid at byte 1" +
            advice + "http://option:2/v1/traces",
        "OTEL_EXPORTER_OTLP_ENDPOINT is ignored: \"c d/v1/traces\" is no URI (invalid at byte 1" +
            advice + "http://option:2/v1/traces"}},
      // A usable traces variable makes the other one irrelevant: nothing is said of it.
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://t:3/x"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "c d"}},
       {}},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://base:1"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    std::vector<std::string> warnings;
    (void)resolve_collector_uri("http://option:2", environment_of(c.env), &warnings);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A header piece that is not used is named by its variable and position, never by its content.
TEST(OtlpHeaders, APieceThatIsNotUsedIsNamedByItsPositionAlone) {
  std::vector<std::string> warnings;
  (void)otlp_headers_from_env(
      environment_of({{"OTEL_EXPORTER_OTLP_HEADERS",
                       "authorization=Bearer Hunter2,Hunter2,x-key=,bad "
                       "name=Hunter2,x-ctl=Hunter2\x01,,content-length=7"}}),
      CrateInfo::get().version, &warnings);
  EXPECT_THAT(
      warnings,
      ElementsAre(
          "OTEL_EXPORTER_OTLP_HEADERS: piece 2 is ignored, as it has no '='",
          "OTEL_EXPORTER_OTLP_HEADERS: piece 3 is ignored, as its value is empty",
          "OTEL_EXPORTER_OTLP_HEADERS: piece 4 is ignored, as its name is no header name",
          "OTEL_EXPORTER_OTLP_HEADERS: piece 5 is ignored, as its value holds a control character",
          "OTEL_EXPORTER_OTLP_HEADERS: piece 7 is ignored, as that header belongs to the HTTP "
          "client"));
  warnings.clear();
  (void)otlp_headers_from_env(environment_of({{"OTEL_EXPORTER_OTLP_TRACES_HEADERS", "a=1,b"}}),
                              CrateInfo::get().version, &warnings);
  EXPECT_THAT(
      warnings,
      ElementsAre("OTEL_EXPORTER_OTLP_TRACES_HEADERS: piece 2 is ignored, as it has no '='"));
}

}  // namespace
}  // namespace wakemark::span_export
