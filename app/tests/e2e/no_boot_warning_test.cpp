// The warning of a run that met no boot: what it says is true of what -u named.

#include "sessions/no_boot_warning.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/run_wakemark.hpp"
#include "history/history_paths.hpp"
#include "sessions/record_boot_sessions.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"

namespace wakemark {
namespace {

using history::HistoryFormat;

// The warning a history that was read whole gets, whatever this host keeps elsewhere.
std::string read_but_boot_less(const std::string& path, HistoryFormat format) {
  return sessions::no_boot_warning(path, format, std::string(history::WTMPDB_PATH));
}

TEST(NoBootWarningRun, SaysWhatIsTrueOfWhatWasNamed) {
  const std::string folder = testing::make_temporary_directory();
  const std::string text = folder + "/passwd";
  std::ofstream(text) << std::string(400, 'x');  // one record, and the start of another
  const std::string one_record = folder + "/one";
  std::ofstream(one_record) << std::string(384, 'x');
  const std::string empty = folder + "/empty";
  std::ofstream(empty).flush();
  const std::string boot_less = testing::WtmpBuilder().user_process(100, "ops").write_temporary();
  const std::string empty_database = testing::WtmpdbBuilder().write_temporary();
  const std::string boot_less_database =
      testing::WtmpdbBuilder().user(1'000'000, 2'000'000).write_temporary();
  const struct Case {
    const char* name;
    std::string path;
    std::string said;  // after "no boot or shutdown record in "PATH": "
  } cases[] = {
      {"a directory", folder, "it could not be read: Is a directory (os error 21)"},
      {"a file that is no wtmp", text,
       "none of its 2 records is a login record (is it a wtmp file?)"},
      {"one record that is no login record", one_record,
       "its one record is not a login record (is it a wtmp file?)"},
      {"an empty file", empty, read_but_boot_less(empty, HistoryFormat::Wtmp)},
      {"a wtmp without boots", boot_less, read_but_boot_less(boot_less, HistoryFormat::Wtmp)},
      {"an empty database", empty_database,
       "no boot in the database \"" + empty_database + "\": it holds no boot row"},
      {"a database without boots", boot_less_database,
       "no boot in the database \"" + boot_less_database + "\": it holds no boot row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunOptions options;
    options.environment = {{"NO_COLOR", "1"},
                           {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"}};
    const testing::RunResult run = testing::run_wakemark({"-n", "x", "-u", c.path}, options);
    EXPECT_THAT(run, testing::ExitedWith(0));
    const std::string said = c.said.rfind("no boot", 0) == 0
                                 ? c.said
                                 : "no boot or shutdown record in \"" + c.path + "\": " + c.said;
    EXPECT_THAT(run.standard_output, ::testing::HasSubstr(" WARN " + said + "\n"));
  }
  // Only a history that was read is told where boots may be instead.
  EXPECT_THAT(read_but_boot_less(empty, HistoryFormat::Wtmp),
              ::testing::AnyOf(::testing::HasSubstr("wtmpdb"),
                               ::testing::HasSubstr(std::string(history::WTMPDB_PATH))));
}

}  // namespace
}  // namespace wakemark
