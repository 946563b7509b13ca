/*
 * Reads a login history and inspects the files around it on behalf of tests. Reading collects a
 * description of each record, and the fatal-failure helper runs the same read but turns a
 * FatalError into its text.
 */
#include "support/wtmpdb_reading.hpp"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "history/login_history.hpp"
#include "support/captured_stderr.hpp"
#include "support/describe_record.hpp"

namespace wakemark::testing {

std::vector<std::string> read_all(const std::string& path) {
  const auto history = history::open_login_history(path);
  // A mismatch marks the test as failed but lets reading go on.
  EXPECT_EQ(history->format(), history::HistoryFormat::Wtmpdb);
  return describe_all(*history);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> directory_entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (const dirent* entry = readdir(dir)) {
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string directory_of(const std::string& path) {
  // Drops the last slash too: "/tmp/a/wtmp.db" gives "/tmp/a". A path without a slash comes back
  // whole, since rfind then returns npos.
  return path.substr(0, path.rfind('/'));
}

// What a fatal failure says, or "" when there was none.
std::string fatal_reason(const std::string& path) {
  CapturedStderr report;
  try {
    (void)read_all(path);
  } catch (const FatalError& error) {
    return error.what();
  }
  return "";
}

}  // namespace wakemark::testing
