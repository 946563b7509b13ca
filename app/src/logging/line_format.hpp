#pragma once

// One diagnostic line: "2024-03-01T07:15:42.123456Z  INFO Running wakemark version 0.1.0-dev\n",
// with terminal styles when colour is on (the message itself is never styled).

#include <chrono>
#include <string>

#include "logging/record.hpp"

namespace wakemark::logging {

using LogTime = std::chrono::sys_time<std::chrono::microseconds>;

void format_line(std::string& out, const Record& record, LogTime time, bool colour);

// "2024-03-01T07:15:42.123456Z"; years beyond 9999 with a leading "+".
void append_timestamp(std::string& out, LogTime time);

}  // namespace wakemark::logging
