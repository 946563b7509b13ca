/*
 * Parses filter specifications and checks what comes of them: the ceiling, the records that pass
 * and the lines reported for refused directives. The table test sends one shared set of sample
 * records through both gates, the ceiling first and then the filter's own decision. The other
 * tests ask the filter directly, with scopes around the record or with one selector given twice.
 */
#include "logging/filter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wakemark::logging {
namespace {

struct Sample {
  const char* name;
  Level level;
  const char* target;
};

// The program's own lines, a component's debug and trace records, a warning and a panic.
const Sample SAMPLES[] = {
    {"own info", Level::Info, "wakemark"},
    {"component debug", Level::Debug, "runtime"},
    {"component trace", Level::Trace, "opentelemetry_sdk::simple_processor"},
    {"warning", Level::Warn, "opentelemetry_sdk::provider"},
    {"panic", Level::Error, "panic"},
    {"own debug", Level::Debug, "wakemark"},
};

// Both lists are compared whole, so passing must follow the order of SAMPLES and rejected_lines
// the order of the directives in spec.
struct FilterCase {
  const char* spec;
  LevelFilter ceiling;
  std::vector<std::string> passing;
  std::vector<std::string> rejected_lines;
};

TEST(Filter, ValuesGiveTheirCeilingRecordsAndRejections) {
  // A bare word that is no level acts as a target open to every level, so "info,foo" lifts the
  // ceiling to Trace although no sample gains by it. In "info,warn" both directives lack a target:
  // the later one decides, which drops "own info", yet the ceiling stays at Info.
  const FilterCase cases[] = {
      {"", LevelFilter::Info, {"own info", "warning", "panic"}, {}},
      {"warn", LevelFilter::Warn, {"warning", "panic"}, {}},
      {"wakemark=debug", LevelFilter::Debug, {"own info", "own debug"}, {}},
      {"info,foo", LevelFilter::Trace, {"own info", "warning", "panic"}, {}},
      {"info,warn", LevelFilter::Info, {"warning", "panic"}, {}},
      {"nonsense=verbose",
       LevelFilter::Info,
       {"own info", "warning", "panic"},
       {"ignoring `nonsense=verbose`: invalid filter directive"}},
      {",,info,,", LevelFilter::Info, {"own info", "warning", "panic"}, {}},
      {"INFO", LevelFilter::Info, {"own info", "warning", "panic"}, {}},
      {"Info", LevelFilter::Info, {"own info", "warning", "panic"}, {}},
      {"3", LevelFilter::Info, {"own info", "warning", "panic"}, {}},
      {"0", LevelFilter::Off, {}, {}},
      {"off", LevelFilter::Off, {}, {}},
      {"foo=debug", LevelFilter::Debug, {}, {}},
      {"runtime=debug,info",
       LevelFilter::Debug,
       {"own info", "component debug", "warning", "panic"},
       {}},
      {"opentelemetry_sdk=trace,opentelemetry_sdk::provider=error",
       LevelFilter::Trace,
       {"component trace"},
       {}},
      {"wakemark=", LevelFilter::Trace, {"own info", "own debug"}, {}},
      {"=info,a b,[x",
       LevelFilter::Info,
       {"own info", "warning", "panic"},
       {"ignoring `=info`: invalid filter directive", "ignoring `a b`: invalid filter directive",
        "ignoring `[x`: invalid filter directive"}},
      {"[export{status=}]",
       LevelFilter::Info,
       {"own info", "warning", "panic"},
       {"ignoring `[export{status=}]`: invalid field filter"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<std::string> rejected;
    const Filter filter =
        Filter::parse(c.spec, [&](const std::string& line) { rejected.push_back(line); });
    EXPECT_EQ(filter.ceiling(), c.ceiling);
    std::vector<std::string> passing;
    for (const Sample& sample : SAMPLES) {
      // Both gates are needed: under "info,warn" the ceiling lets an Info record through and only
      // the second call stops it.
      if (admits(filter.ceiling(), sample.level) &&
          filter.admits(sample.level, sample.target, {})) {
        passing.push_back(sample.name);
      }
    }
    EXPECT_EQ(passing, c.passing);
    EXPECT_EQ(rejected, c.rejected_lines);
  }
}

TEST(Filter, ScopeConditionsSelectRecordsInsideMatchingScopes) {
  const Filter filter =
      Filter::parse("warn,[export{status=500}]=debug,[flush]", [](const std::string&) {});
  EXPECT_EQ(filter.ceiling(), LevelFilter::Trace);  // a field value condition
  // The scopes differ only in the value of status, so the Debug record's two outcomes show that
  // the value is compared, not just the scope's name.
  const std::vector<ScopeInfo> failing{{"export", {{"status", std::int64_t{500}}}}};
  const std::vector<ScopeInfo> fine{{"export", {{"status", std::int64_t{200}}}}};
  const std::vector<ScopeInfo> flush{{"flush", {}}};
  EXPECT_TRUE(filter.admits(Level::Debug, "http", failing));
  EXPECT_FALSE(filter.admits(Level::Trace, "http", failing));
  EXPECT_FALSE(filter.admits(Level::Debug, "http", fine));
  // A directive without a level, here [flush], admits even Trace.
  EXPECT_TRUE(filter.admits(Level::Trace, "http", flush));
  EXPECT_TRUE(filter.admits(Level::Warn, "http", {}));
}

// The ceiling is an upper bound, not the level in force: it stays at Trace from the replaced
// directive, while an Info record of runtime is refused by the warn that took its place.
TEST(Filter, LaterDirectiveWithTheSameSelectorReplacesTheEarlierButStillRaisesTheCeiling) {
  const Filter filter = Filter::parse("runtime=trace,runtime=warn", [](const std::string&) {});
  EXPECT_EQ(filter.ceiling(), LevelFilter::Trace);
  EXPECT_FALSE(filter.admits(Level::Info, "runtime", {}));
  EXPECT_TRUE(filter.admits(Level::Warn, "runtime::worker", {}));  // prefixes match
  EXPECT_FALSE(filter.admits(Level::Error, "wakemark", {}));       // no directive matches
}

}  // namespace
}  // namespace wakemark::logging
