#pragma once

// Where Debian keeps its boot histories, and what to say of wtmpdb's path where it is a link
// that leads nowhere yet.
//   if (std::string link = dangling_link_text(WTMPDB_PATH); !link.empty()) ... // say it

#include <string>
#include <string_view>

namespace wakemark::history {

inline constexpr std::string_view WTMP_PATH = "/var/log/wtmp";
// Where systems that no longer write boots to wtmp keep them (Debian 13, among others).
inline constexpr std::string_view WTMPDB_PATH = "/var/lib/wtmpdb/wtmp.db";

// Where `path` is a link that leads nowhere (wtmpdb's package links its database's path to a file
// it makes only when it records the first boot), says so and where it leads; nothing otherwise.
[[nodiscard]] std::string dangling_link_text(std::string_view path);

}  // namespace wakemark::history
