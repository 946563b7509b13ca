#pragma once

// How the wtmpdb tests read a database and look at what reading left behind.
//   std::vector<std::string> entries = read_all(path);   // "Boot t=1", ..., "EOF"
//   EXPECT_EQ(fatal_reason(path), "could not read the login-accounting database ...");

#include <string>
#include <vector>

namespace wakemark::testing {

// Every record of the history at `path`, described (describe_record.hpp); it must be a database.
std::vector<std::string> read_all(const std::string& path);

// What reading the whole history makes fatal, or "" when nothing does.
std::string fatal_reason(const std::string& path);

std::string file_bytes(const std::string& path);

// The names in a folder, sorted, "." and ".." among them.
std::vector<std::string> directory_entries(const std::string& directory);

std::string directory_of(const std::string& path);

}  // namespace wakemark::testing
