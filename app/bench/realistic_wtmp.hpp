#pragma once

// Writes a login-accounting file of the given number of records that looks like a busy
// server's: boots, run levels, logins with real-looking terminals, users and hosts, logouts
// and shutdowns (about one session per 38 records).

#include <cstddef>
#include <string>

namespace wakemark::bench {

void write_realistic_wtmp(const std::string& path, std::size_t records);

// The densest history: nothing but boot/shutdown pairs, so every second record ends a span.
void write_dense_wtmp(const std::string& path, std::size_t pairs);

}  // namespace wakemark::bench
