#pragma once

// Compact, comparable text for decoder and reader results, e.g.
// "Boot t=100000000 kernel=6.1" or "error: unknown type 10" or "EOF".

#include <cstddef>
#include <string>
#include <vector>

#include "history/login_history.hpp"

namespace wakemark::testing {

std::string kind_name(history::LoginEntryKind kind);
std::string describe(const history::LoginEntry& entry);
std::string describe(const history::RecordResult& result);
// Every result up to and with the end of input ("EOF"), at most `limit` of them.
std::vector<std::string> describe_all(history::LoginHistory& history, std::size_t limit = 10'000);

}  // namespace wakemark::testing
