/*
 * Sets a header by linear search: the first match is overwritten in place, taking the new spelling
 * of its name; otherwise the header goes last.
 */
#include "http/http_message.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"

namespace wakemark::http {

void set_header(std::vector<HttpHeader>& headers, HttpHeader header) {
  const auto same = std::find_if(headers.begin(), headers.end(), [&](const HttpHeader& h) {
    return equals_ignoring_case(h.name, header.name);
  });
  if (same != headers.end()) {
    *same = std::move(header);
  } else {
    headers.push_back(std::move(header));
  }
}

}  // namespace wakemark::http
