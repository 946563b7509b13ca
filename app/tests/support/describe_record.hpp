#pragma once

// Compact, comparable text for decoder and reader results, e.g.
// "Boot t=100000000 kernel=6.1" or "error: unknown type 10" or "EOF".

#include <string>

#include "login_records/record_reader.hpp"

namespace wakemark::testing {

std::string kind_name(login_records::LoginEntryKind kind);
std::string describe(const login_records::LoginEntry& entry);
std::string describe(const login_records::RecordResult& result);

}  // namespace wakemark::testing
