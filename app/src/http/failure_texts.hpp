#pragma once

// The texts of the HTTP client's failures, with every URI's user information masked. Internal
// to the HTTP client.

#include <optional>
#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace wakemark::http {

// "error sending request for url (URL): CAUSE".
[[nodiscard]] std::string sending_error(const std::string& url, const std::string& cause);
// What a request's URL rules out before any connection is tried.
[[nodiscard]] std::optional<std::string> unsendable_url(const std::string& url);
// A socket's error as the system words it: "Connection refused (os error 111)"; any other
// error in its own words.
[[nodiscard]] std::string socket_error_text(const boost::system::error_code& error);
[[nodiscard]] std::string socket_error_text(const std::error_code& error);

}  // namespace wakemark::http
