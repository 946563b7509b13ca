#include "http/response_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/optional.hpp>

#include "base/ascii.hpp"

namespace wakemark::http {
namespace {

namespace beast_http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

// Bounds a chunk's size where its arithmetic stays far from overflow.
constexpr std::uint64_t MAX_CHUNK_SIZE = (std::uint64_t{1} << 60) - 1;

// What one answer (an interim one, or the final one) has told so far.
struct Answer {
  HttpResponse response;
  std::string location;
  bool status_read = false;
  bool head_read = false;
  bool length_field = false;
  bool coding_field = false;
  std::uint64_t chunks = 0;       // of data, read
  std::uint64_t length_left = 0;  // of a body framed by its length
  bool last_chunk = false;        // the trailers follow

  void keep_body(string_view bytes) {
    const std::size_t room = MAX_RESPONSE_BODY - std::min(MAX_RESPONSE_BODY, response.body.size());
    const std::size_t kept = std::min(room, bytes.size());
    response.body.append(bytes.data(), kept);
    response.body_cut = response.body_cut || kept < bytes.size();
  }
};

// Beast frames the answer; this keeps what the client needs of it.
class AnswerParser final : public beast_http::basic_parser<false> {
 public:
  explicit AnswerParser(Answer& answer) : answer_(answer) {
    header_limit(static_cast<std::uint32_t>(MAX_RESPONSE_HEAD));
    // The body is read whole; only its first part is kept.
    body_limit(std::numeric_limits<std::uint64_t>::max());
    eager(true);
  }

 private:
  void on_request_impl(beast_http::verb, string_view, string_view, int, error_code&) override {}

  void on_response_impl(int code, string_view reason, int, error_code& ec) override {
    if (code < 100 || code > 599) {
      ec = beast_http::error::bad_status;
      return;
    }
    answer_.status_read = true;
    answer_.response.status = code;
    answer_.response.reason = std::string(trim_blanks({reason.data(), reason.size()}));
  }

  void on_field_impl(beast_http::field name, string_view, string_view value,
                     error_code& ec) override {
    if (answer_.head_read) {
      return;  // trailers never replace the answer's own fields
    }
    switch (name) {
      case beast_http::field::content_type:
        answer_.response.content_type.assign(value.data(), value.size());
        break;
      case beast_http::field::location:
        answer_.location.assign(value.data(), value.size());
        break;
      case beast_http::field::content_length:
        answer_.length_field = true;
        break;
      case beast_http::field::transfer_encoding:
        answer_.coding_field = true;
        break;
      default:
        break;
    }
    // Both framings at once is how answers are smuggled past a proxy: refused in either order.
    if (answer_.length_field && answer_.coding_field) {
      ec = beast_http::error::bad_transfer_encoding;
    }
  }

  // Newer Beast hands the trailers here, older to on_field_impl; they never replace a field.
  // No `override`, which older Beast, without this function, would refuse.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
  // NOLINTNEXTLINE(modernize-use-override)
  virtual void on_trailer_field_impl(beast_http::field, string_view, string_view, error_code&) {}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  void on_header_impl(error_code&) override {
    answer_.head_read = true;
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    answer_.length_left = length.value_or(0);
  }

  std::size_t on_body_impl(string_view body, error_code&) override {
    answer_.length_left -= std::min<std::uint64_t>(answer_.length_left, body.size());
    answer_.keep_body(body);
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t size, string_view, error_code& ec) override {
    if (size > MAX_CHUNK_SIZE) {
      ec = beast_http::error::bad_chunk;
    } else if (size == 0) {
      answer_.last_chunk = true;
    } else {
      answer_.chunks += 1;
    }
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    answer_.keep_body(body);
    return body.size();
  }

  void on_finish_impl(error_code&) override {}

  Answer& answer_;
};

// Whether a first line cut short could still have become a status line.
bool may_begin_status_line(std::string_view start) {
  constexpr std::string_view VERSION = "HTTP/1.";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = 0; at < std::min<std::size_t>(start.size(), 12); ++at) {
    const char c = start[at];
    const bool fits = at < VERSION.size() ? c == VERSION[at]
                      : at == 8           ? c == ' '
                      : at == 9           ? c >= '1' && c <= '5'
                                          : digit(c);
    if (!fits) {
      return false;
    }
  }
  return true;
}

// Newer Beast names a second, different length apart (1.74 has no such error).
template <typename Error = beast_http::error>
bool is_length_repeated_otherwise(const error_code& ec) {
  if constexpr (requires { Error::multiple_content_length; }) {
    return ec == Error::multiple_content_length;
  } else {
    return false;
  }
}

// Whether the answer carries both framings: one came, and Beast (which refuses the pair with an
// error that depends on its version and their order) stopped at a field of the other, where
// `refused` begins.
bool frames_twice(const Answer& answer, std::string_view refused) {
  const auto names = [&](std::string_view field) {
    return starts_with_ignoring_case(refused, field) && refused.size() > field.size() &&
           refused[field.size()] == ':';
  };
  return (answer.length_field && answer.coding_field) ||
         (answer.length_field && names("transfer-encoding")) ||
         (answer.coding_field && names("content-length"));
}

// The words for what Beast refused; `refused` is what it had not taken yet.
std::string refusal_text(const error_code& ec, const Answer& answer, std::string_view refused) {
  using beast_http::error;
  const char* line = !answer.status_read ? "invalid HTTP status line"
                     : !answer.head_read ? "invalid header line"
                     : answer.last_chunk ? "invalid trailer line"
                                         : "invalid chunk size";
  if (ec == error::header_limit) {
    return "the answer's headers are larger than " + std::to_string(MAX_RESPONSE_HEAD / 1024) +
           " KiB";
  }
  if (ec == error::bad_version || ec == error::bad_status || ec == error::bad_reason) {
    return "invalid HTTP status line";
  }
  if (ec == error::bad_line_ending || ec == error::bad_field || ec == error::bad_value ||
      ec == error::bad_obs_fold) {
    return line;
  }
  const bool length = ec == error::bad_content_length || is_length_repeated_otherwise(ec);
  if ((length || ec == error::bad_transfer_encoding) && frames_twice(answer, refused)) {
    return "the answer is framed both by Content-Length and by Transfer-Encoding";
  }
  if (length) {
    return "invalid Content-Length";
  }
  if (ec == error::bad_transfer_encoding) {
    return "invalid Transfer-Encoding";
  }
  if (ec == error::bad_chunk) {
    // After a chunk's data its line end is due; anything else there is no end of it.
    const bool chunk_end_due = answer.chunks > 0 && !answer.last_chunk;
    return chunk_end_due && refused.substr(0, 2) != "\r\n" ? "invalid chunk end"
                                                           : "invalid chunk size";
  }
  if (ec == error::bad_chunk_extension) {
    return "invalid chunk extension";
  }
  return ec.message();
}

// Where the head that begins at `from` ends (after its empty line, CR LF or a bare LF), or npos;
// `searched` keeps how far it was looked for, so that a head read a byte at a time is not
// searched again from its start.
std::size_t head_end(std::string_view bytes, std::size_t from, std::size_t& searched) {
  for (std::size_t at = std::max(from, searched); at < bytes.size(); ++at) {
    if (bytes[at] != '\n') {
      continue;
    }
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      return at + 2;
    }
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') {
      return at + 3;
    }
    if (at + 2 >= bytes.size()) {
      searched = at;  // the empty line may still come
      return std::string_view::npos;
    }
  }
  searched = bytes.size();
  return std::string_view::npos;
}

// The head as Beast reads it, where the answer's differs from RFC 9112's strict form in ways
// that clients have long accepted: bare LF line ends, a lower-case version name, a status line
// without the space before its (absent) reason. Empty where the head is strict already.
std::optional<std::string> lenient_head(std::string_view head) {
  const bool lower_case =
      head.size() >= 5 && head.substr(0, 5) != "HTTP/" && starts_with_ignoring_case(head, "http/");
  const std::size_t first_end = head.find('\n');
  const std::size_t line_size =
      first_end == std::string_view::npos || first_end == 0 || head[first_end - 1] != '\r'
          ? first_end
          : first_end - 1;
  const bool bare_code = line_size == 12;  // "HTTP/1.1 200"
  bool bare_lf = false;
  for (std::size_t at = head.find('\n'); at != std::string_view::npos && !bare_lf;
       at = head.find('\n', at + 1)) {
    bare_lf = at == 0 || head[at - 1] != '\r';
  }
  if (!lower_case && !bare_code && !bare_lf) {
    return std::nullopt;
  }
  std::string strict;
  strict.reserve(head.size() + 16);
  for (std::size_t at = 0; at < head.size(); ++at) {
    const char c = head[at];
    if (at == line_size && bare_code) {
      strict.push_back(' ');
    }
    if (c == '\n' && (at == 0 || head[at - 1] != '\r')) {
      strict.push_back('\r');
    }
    strict.push_back(at < 4 && lower_case ? static_cast<char>(c & ~0x20) : c);
  }
  return strict;
}

}  // namespace

// Each head goes to the parser whole, once its empty line came: Beast judges a malformed head
// given in pieces otherwise than given at once (it may wait for an empty line that never comes),
// and an answer must read the same however its bytes were split.
struct ResponseReader::Reading {
  enum class Phase { Reading, Complete, Broken };

  Reading() { restart(); }

  void restart() {
    parser.reset();
    answer = Answer{};
    parser.emplace(answer);
    head_given = false;
    searched = 0;
  }

  void take(std::string_view bytes) {
    if (phase != Phase::Reading) {
      extra_bytes = extra_bytes || (phase == Phase::Complete && !bytes.empty());
      return;
    }
    if (head_given && pending.empty()) {
      pending.assign(feed(bytes));  // most of a body comes here: it is not copied
      return;
    }
    pending.append(bytes);
    std::size_t at = 0;  // of `pending`, given to the parser
    while (phase == Phase::Reading && at < pending.size()) {
      const std::string_view rest = std::string_view(pending).substr(at);
      if (head_given) {
        at = pending.size() - feed(rest).size();
        break;
      }
      const std::size_t end = head_end(pending, at, searched);
      if (end == std::string_view::npos) {
        if (rest.size() > MAX_RESPONSE_HEAD) {
          fail_reading(refusal_text(beast_http::error::header_limit, answer, rest));
        }
        break;
      }
      head_given = true;
      const std::string_view head = rest.substr(0, end - at);
      const std::optional<std::string> strict = lenient_head(head);
      const std::string_view unread = feed(strict ? std::string_view(*strict) : head);
      at = end;
      if (phase == Phase::Reading && !head_given) {
        searched = at;  // an interim answer passed: the next head begins here
      } else if (!unread.empty() && phase == Phase::Reading) {
        fail_reading(refusal_text(beast_http::error::bad_line_ending, answer, unread));
      }
    }
    extra_bytes = extra_bytes || (phase == Phase::Complete && at < pending.size());
    if (phase == Phase::Reading) {
      pending.erase(0, at);
      searched -= std::min(searched, at);
    } else {
      pending.clear();
    }
  }

  // Feeds `bytes` to the parser; returns what it has not taken yet.
  std::string_view feed(std::string_view bytes) {
    while (phase == Phase::Reading && !bytes.empty()) {
      error_code ec;
      const std::size_t taken =
          parser->put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(taken);
      if (ec == beast_http::error::need_more) {
        break;
      }
      if (ec) {
        fail_reading(refusal_text(ec, answer, bytes));
        return {};
      }
      if (parser->is_done()) {
        // An interim answer (100 Continue, say) is followed by the real one; 101 switches
        // protocols, which ends HTTP on the connection.
        const long status = answer.response.status;
        if (status < 200 && status != 101) {
          restart();
          return bytes;
        }
        phase = Phase::Complete;
        extra_bytes = !bytes.empty();
        return {};
      }
      if (taken == 0) {
        break;
      }
    }
    if (phase == Phase::Reading && bytes.size() > MAX_RESPONSE_HEAD) {
      // A chunk's line or the trailers that never end.
      fail_reading(refusal_text(beast_http::error::header_limit, answer, bytes));
      return {};
    }
    return bytes;
  }

  void take_peer_closed() {
    if (phase != Phase::Reading) {
      closed = true;
      return;
    }
    if (!head_given) {
      // The head never ended: what there is of it is judged as it stands.
      head_given = true;
      const std::string cut = std::exchange(pending, {});
      const std::optional<std::string> strict = lenient_head(cut);
      feed(strict ? *strict : cut);
      if (phase != Phase::Reading) {
        return;
      }
      // A first line cut short is no answer; one that is not even the start of a status
      // line is a broken one.
      if (!answer.status_read && !may_begin_status_line(cut)) {
        fail_reading("invalid HTTP status line");
      } else {
        fail("connection closed before message completed");
      }
      return;
    }
    error_code ec;
    parser->put_eof(ec);
    if (!ec) {
      phase = Phase::Complete;
      closed = true;
    } else if (parser->chunked()) {
      fail("connection closed before the response was complete: the chunked body ended early");
    } else {
      fail("connection closed before the response was complete: the body ended " +
           std::to_string(answer.length_left) + " bytes short");
    }
  }

  void fail(std::string text) {
    phase = Phase::Broken;
    failure = std::move(text);
  }

  void fail_reading(const std::string& detail) {
    fail("connection error: failed to read the response: " + detail);
  }

  Answer answer;
  std::optional<AnswerParser> parser;
  bool head_given = false;   // the answer's head went to the parser
  std::size_t searched = 0;  // of `pending`, looked through for the head's end
  std::string pending;       // bytes the parser has not taken yet
  Phase phase = Phase::Reading;
  std::optional<std::string> failure;
  bool extra_bytes = false;
  bool closed = false;
};

ResponseReader::ResponseReader() : reading_(std::make_unique<Reading>()) {}
ResponseReader::ResponseReader(ResponseReader&&) noexcept = default;
ResponseReader& ResponseReader::operator=(ResponseReader&&) noexcept = default;
ResponseReader::~ResponseReader() = default;

void ResponseReader::take(std::string_view bytes) {
  reading_->take(bytes);
}

void ResponseReader::take_peer_closed() {
  reading_->take_peer_closed();
}

bool ResponseReader::wants_more() const noexcept {
  return reading_->phase == Reading::Phase::Reading;
}

const std::optional<std::string>& ResponseReader::failure() const noexcept {
  return reading_->failure;
}

HttpResponse& ResponseReader::response() noexcept {
  return reading_->answer.response;
}

const std::string& ResponseReader::location() const noexcept {
  return reading_->answer.location;
}

bool ResponseReader::reusable() const noexcept {
  const Reading& r = *reading_;
  return r.phase == Reading::Phase::Complete && r.parser->keep_alive() && !r.extra_bytes &&
         !r.closed && r.answer.response.status != 101;
}

}  // namespace wakemark::http
