#include "http/response_reader.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/ascii.hpp"

namespace wakemark::http {
namespace {

// "HTTP/1.x", a space and a status code of exactly three digits from 100 to 599, then the end
// of the line or a space and the reason. The name's case is let through.
bool is_status_line(std::string_view line) {
  constexpr std::string_view VERSION = "HTTP/1.";
  constexpr std::size_t CODE_AT = VERSION.size() + 2;  // after the minor version and a space
  const auto in = [&](std::size_t at, char low, char high) {
    return line[at] >= low && line[at] <= high;
  };
  if (line.size() < CODE_AT + 3 || !starts_with_ignoring_case(line, VERSION) ||
      !in(VERSION.size(), '0', '9') || line[VERSION.size() + 1] != ' ' || !in(CODE_AT, '1', '5') ||
      !in(CODE_AT + 1, '0', '9') || !in(CODE_AT + 2, '0', '9')) {
    return false;
  }
  const std::string_view rest = line.substr(CODE_AT + 3);
  return rest.empty() || rest.front() == ' ';
}

// Whether a first line cut short could still have become a status line.
bool may_begin_status_line(std::string_view start) {
  if (start.size() >= 12) {
    return is_status_line(start);
  }
  constexpr std::string_view VERSION = "http/1.";  // each of its bytes | 0x20 is itself
  for (std::size_t at = 0; at < start.size(); ++at) {
    const char c = start[at];
    const bool digit = c >= '0' && c <= '9';
    const bool fits = at < VERSION.size() ? (c | 0x20) == VERSION[at]
                      : at == 8           ? c == ' '
                      : at == 9           ? c >= '1' && c <= '5'
                                          : digit;
    if (!fits) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A Content-Length value: one number, or a list of the same number repeated (as a field sent
// twice and joined reads), which a client may take as that one number.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  std::optional<std::uint64_t> length;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::optional<std::uint64_t> one = parse_number(trim_blanks(value.substr(0, comma)), 10);
    if (!one || (length && *length != *one)) {
      return std::nullopt;
    }
    length = one;
    if (comma == std::string_view::npos) {
      return length;
    }
    value.remove_prefix(comma + 1);
  }
}

// Whether a comma-separated field value names `token`, in any case.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (equals_ignoring_case(trim_blanks(value.substr(0, comma)), token)) {
      return true;
    }
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

}  // namespace

void ResponseReader::take(std::string_view bytes) {
  while (!bytes.empty() && wants_more()) {
    switch (phase_) {
      case Phase::StatusLine:
        if (take_line(bytes)) {
          on_status_line();
        }
        break;
      case Phase::Headers:
        if (take_line(bytes)) {
          on_header_line();
        }
        break;
      case Phase::LengthBody:
      case Phase::ChunkData: {
        const auto taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        keep_body(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        remaining_ -= taken;
        if (remaining_ == 0) {
          phase_ == Phase::LengthBody ? complete() : void(phase_ = Phase::ChunkEnd);
        }
        break;
      }
      case Phase::ChunkSize:
        if (take_line(bytes)) {
          on_chunk_size_line();
        }
        break;
      case Phase::ChunkEnd:
        if (take_line(bytes)) {
          line_.empty() ? void(phase_ = Phase::ChunkSize) : fail_reading("invalid chunk end");
          line_.clear();
        }
        break;
      case Phase::Trailers:
        // Trailers never replace a header field (HTTP forbids framing and content fields
        // there), so they are only checked for their form.
        if (take_line(bytes)) {
          if (line_.empty()) {
            complete();
          } else if (line_.find(':') == std::string::npos) {
            fail_reading("invalid trailer line");
          }
          line_.clear();
        }
        break;
      case Phase::BodyToEnd:
        keep_body(bytes);
        bytes = {};
        break;
      case Phase::Complete:
      case Phase::Broken:
        break;
    }
  }
  extra_bytes_ = extra_bytes_ || (phase_ == Phase::Complete && !bytes.empty());
}

void ResponseReader::take_peer_closed() {
  switch (phase_) {
    case Phase::StatusLine:
      // A first line cut short is no answer; one that is not even the start of a status line
      // is a broken one.
      if (!may_begin_status_line(std::string_view(line_).substr(0, line_.find('\r')))) {
        fail_reading("invalid HTTP status line");
      } else {
        fail("connection closed before message completed");
      }
      break;
    case Phase::Headers:
      fail("connection closed before message completed");
      break;
    case Phase::BodyToEnd:
      keep_alive_ = false;
      complete();
      break;
    case Phase::LengthBody:
      fail("connection closed before the response was complete: the body ended " +
           std::to_string(remaining_) + " bytes short");
      break;
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkEnd:
    case Phase::Trailers:
      fail("connection closed before the response was complete: the chunked body ended early");
      break;
    case Phase::Complete:
      keep_alive_ = false;
      break;
    case Phase::Broken:
      break;
  }
}

bool ResponseReader::take_line(std::string_view& bytes) {
  const std::size_t end = bytes.find('\n');
  const std::size_t taken = end == std::string_view::npos ? bytes.size() : end + 1;
  head_bytes_ += taken;
  if (head_bytes_ > MAX_RESPONSE_HEAD) {
    fail_reading("the answer's headers are larger than " +
                 std::to_string(MAX_RESPONSE_HEAD / 1024) + " KiB");
    return false;
  }
  line_.append(bytes.substr(0, end));
  bytes.remove_prefix(taken);
  if (end == std::string_view::npos) {
    return false;
  }
  if (!line_.empty() && line_.back() == '\r') {
    line_.pop_back();
  }
  return true;
}

void ResponseReader::on_status_line() {
  if (!is_status_line(line_)) {
    fail_reading("invalid HTTP status line");
    return;
  }
  const std::string_view line = line_;
  http_1_0_ = line[7] == '0';
  response_ = HttpResponse{};
  response_.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  response_.reason = std::string(trim_blanks(line.substr(12)));
  // An interim answer (100 Continue, say) is followed by the real one; 101 switches protocols,
  // which ends HTTP on the connection.
  interim_ = response_.status < 200 && response_.status != 101;
  location_.clear();
  content_length_.reset();
  chunked_ = false;
  transfer_coded_ = false;
  keep_alive_ = !http_1_0_;
  line_.clear();
  phase_ = Phase::Headers;
}

void ResponseReader::on_header_line() {
  const std::string line = std::exchange(line_, {});
  if (line.empty()) {
    on_head_end();
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    return;  // a folded continuation, of a field that is not read here
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) {
    fail_reading("invalid header line");
    return;
  }
  const std::string_view name = std::string_view(line).substr(0, colon);
  const std::string_view value = trim_blanks(std::string_view(line).substr(colon + 1));
  if (equals_ignoring_case(name, "content-length")) {
    const std::optional<std::uint64_t> length = parse_content_length(value);
    if (!length || (content_length_ && *content_length_ != *length)) {
      fail_reading("invalid Content-Length");
      return;
    }
    content_length_ = length;
  } else if (equals_ignoring_case(name, "transfer-encoding")) {
    // Chunked only where it is the last coding; any other coding runs to the connection's end.
    const std::size_t last = value.rfind(',');
    transfer_coded_ = true;
    chunked_ = equals_ignoring_case(
        trim_blanks(last == std::string_view::npos ? value : value.substr(last + 1)), "chunked");
    if (!chunked_) {
      keep_alive_ = false;
    }
  } else if (equals_ignoring_case(name, "connection")) {
    if (lists_token(value, "close")) {
      keep_alive_ = false;
    } else if (http_1_0_ && lists_token(value, "keep-alive")) {
      keep_alive_ = true;
    }
  } else if (equals_ignoring_case(name, "content-type")) {
    response_.content_type = std::string(value);
  } else if (equals_ignoring_case(name, "location")) {
    location_ = std::string(value);
  }
}

void ResponseReader::on_head_end() {
  head_bytes_ = 0;  // from here on, the limit holds for each chunk's line, then the trailers
  if (interim_) {
    phase_ = Phase::StatusLine;
    return;
  }
  const long status = response_.status;
  if (status == 101) {
    keep_alive_ = false;
    complete();
  } else if (status == 204 || status == 304) {
    complete();
  } else if (chunked_) {
    phase_ = Phase::ChunkSize;
  } else if (content_length_ && !transfer_coded_) {  // a transfer coding overrides the length
    remaining_ = *content_length_;
    remaining_ == 0 ? complete() : void(phase_ = Phase::LengthBody);
  } else {
    keep_alive_ = false;
    phase_ = Phase::BodyToEnd;
  }
}

void ResponseReader::on_chunk_size_line() {
  const std::string line = std::exchange(line_, {});
  const std::string_view size = trim_blanks(std::string_view(line).substr(0, line.find(';')));
  // Any number of digits, leading zeros included; the bound is on the value.
  constexpr std::uint64_t MAX_CHUNK_SIZE = (std::uint64_t{1} << 60) - 1;
  const std::optional<std::uint64_t> bytes = parse_number(size, 16);
  if (!bytes || *bytes > MAX_CHUNK_SIZE) {
    fail_reading("invalid chunk size");
    return;
  }
  remaining_ = *bytes;
  head_bytes_ = 0;
  phase_ = remaining_ == 0 ? Phase::Trailers : Phase::ChunkData;
}

void ResponseReader::keep_body(std::string_view bytes) {
  const std::size_t room = MAX_RESPONSE_BODY - std::min(MAX_RESPONSE_BODY, response_.body.size());
  const std::size_t kept = std::min(room, bytes.size());
  response_.body.append(bytes.substr(0, kept));
  response_.body_cut = response_.body_cut || kept < bytes.size();
}

void ResponseReader::fail(std::string text) {
  phase_ = Phase::Broken;
  failure_ = std::move(text);
}

void ResponseReader::fail_reading(std::string_view detail) {
  fail("connection error: failed to read the response: " + std::string(detail));
}

}  // namespace wakemark::http
