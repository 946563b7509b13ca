#include <algorithm>
#include <cstring>
#include <string_view>

#include "ascii.hpp"
#include "http/transfer.hpp"

namespace wakemark::http {
namespace {

// "HTTP/1.x", a space and a status code of exactly three digits from 100 to 599, then the end
// of the line or a space and the reason. libcurl versions differ in what they let through
// ("HTTP/1.1 2000" reads as 200 in some), so the line is judged here. The name's case is let
// through, as libcurl always has.
bool is_status_line(std::string_view line) {
  constexpr std::string_view VERSION = "HTTP/1.";
  constexpr std::size_t CODE_AT = VERSION.size() + 2;  // after the minor version and a space
  const auto in = [&](std::size_t at, char low, char high) { return line[at] >= low && line[at] <= high; };
  if (line.size() < CODE_AT + 3 || !starts_with_ignoring_case(line, VERSION) || !in(VERSION.size(), '0', '9') ||
      line[VERSION.size() + 1] != ' ' || !in(CODE_AT, '1', '5') || !in(CODE_AT + 1, '0', '9') ||
      !in(CODE_AT + 2, '0', '9')) {
    return false;
  }
  const std::string_view rest = line.substr(CODE_AT + 3);
  return rest.empty() || rest.front() == ' ' || rest == "\r\n" || rest == "\n";
}

}  // namespace

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string& body = transfer.request.body;
  const std::size_t bytes = std::min(size * count, body.size() - transfer.body_offset);
  std::memcpy(buffer, body.data() + transfer.body_offset, bytes);
  transfer.body_offset += bytes;
  return bytes;
}

// libcurl rewinds the body to send the request again on a new connection when a reused one
// failed. Once the whole body has gone out, the collector may already have it and its answer was
// lost: the request then fails instead of delivering the spans twice.
int seek_body(void* user, curl_off_t offset, int origin) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset != 0 ||
      (!transfer.request.body.empty() && transfer.body_offset >= transfer.request.body.size())) {
    return CURL_SEEKFUNC_FAIL;
  }
  transfer.body_offset = 0;
  return CURL_SEEKFUNC_OK;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  HttpResponse& response = static_cast<Transfer*>(user)->response;
  const std::size_t bytes = size * count;
  const std::size_t kept = std::min(bytes, MAX_RESPONSE_BODY - std::min(MAX_RESPONSE_BODY, response.body.size()));
  response.body.append(data, kept);
  response.body_cut = response.body_cut || kept < bytes;
  return bytes;
}

// Header lines of every response in a redirect chain arrive here; each status line starts a
// new response, so what is left at the end describes the final one. No header field name holds
// a "/", so a line that begins with "HTTP/" is always a status line.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  HttpResponse& response = transfer.response;
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    transfer.header_block_ended = true;
  } else if (starts_with_ignoring_case(line, "HTTP/")) {
    if (!is_status_line(line)) {
      transfer.bad_status_line = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    transfer.header_block_ended = false;
    transfer.location.clear();
    response.content_type.clear();
    response.body.clear();
    response.body_cut = false;
    const std::size_t code_start = line.find(' ');
    const std::size_t reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
    response.reason = reason_start == std::string_view::npos ? "" : std::string(trim_blanks(line.substr(reason_start + 1)));
  } else if (transfer.header_block_ended) {
    // A trailer, after the body: it never replaces a header field (HTTP forbids framing and
    // content fields there), so trailers are not read at all.
  } else if (starts_with_ignoring_case(line, "content-type:")) {
    response.content_type = std::string(trim_blanks(line.substr(13)));
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer.location = std::string(trim_blanks(line.substr(9)));
  }
  return size * count;
}

}  // namespace wakemark::http
