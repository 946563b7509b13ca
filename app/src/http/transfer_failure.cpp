#include <string>

#include "http/transfer.hpp"
#include "io/os_error.hpp"

namespace wakemark::http {
namespace {

std::string detail(const Transfer& transfer, CURLcode code) { return failure_detail(code, transfer.error_buffer); }

// libcurl keeps only the first message of a transfer, which may tell of an earlier trouble that it
// went on from: a connection's address that could not be read, or a send that failed before the
// answer was read (or the other way round).
bool tells_of_other_failure(CURLcode code, std::string_view message) {
  if (message.starts_with("getpeername()") || message.starts_with("getsockname()")) {
    return true;
  }
  return (code == CURLE_RECV_ERROR && message.starts_with("Send failure")) ||
         (code == CURLE_SEND_ERROR && message.starts_with("Recv failure"));
}

}  // namespace

std::string failure_detail(CURLcode code, std::string_view first_message) {
  // libcurl 7.88 says "Out of memory" for headers beyond its limit, later ones have a code of
  // their own; either way that is what an answer from a collector meets.
  if (code == CURLE_OUT_OF_MEMORY) {
    return "the answer's headers are larger than libcurl accepts (or memory ran out)";
  }
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) {
    return "the answer's headers are larger than libcurl accepts";
  }
#endif
  if (first_message.empty() || tells_of_other_failure(code, first_message)) {
    return curl_easy_strerror(code);
  }
  return std::string(first_message);
}

std::string sending_error(const std::string& url, const std::string& cause) {
  return "error sending request for url (" + uri_for_display(url) + "): " + cause;
}

std::string failure_text(const Transfer& transfer, CURLcode code) {
  const std::string& url = transfer.first_url;
  if (transfer.bad_status_line) {
    return sending_error(url, "connection error: failed to read the response: invalid HTTP status line");
  }
  switch (code) {
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &os_error);
      return sending_error(url, "error trying to connect: tcp connect error: " +
                                    (os_error != 0 ? io::os_error_text(static_cast<int>(os_error)) : detail(transfer, code)));
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return sending_error(url, "error trying to connect: dns error: " + detail(transfer, code));
    case CURLE_COULDNT_RESOLVE_PROXY:
      return sending_error(url, "error trying to connect: proxy dns error: " + detail(transfer, code));
    case CURLE_SEND_ERROR:
      return sending_error(url, "connection error: failed to send the request: " + detail(transfer, code));
    // A broken answer: a status line that is no HTTP/1.x one (libcurl calls it HTTP/0.9, which
    // it does not allow), an answer it cannot make sense of, or a header line beyond its limit.
    case CURLE_RECV_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_CONTENT_ENCODING:
    // The body's decoding failed (a broken chunked stream, from libcurl 8): our own callbacks
    // never refuse a write but for a bad status line, which is named above.
    case CURLE_WRITE_ERROR:
    // libcurl 7.88's chunk reader fails this way on a status line among the trailers.
    case CURLE_BAD_FUNCTION_ARGUMENT:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:  // a header line beyond the limit, from libcurl 8.6 (before: out of memory)
#endif
      return sending_error(url, "connection error: failed to read the response: " + detail(transfer, code));
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:
      return sending_error(url, "connection closed before message completed");
    case CURLE_PARTIAL_FILE:
      return sending_error(url, "connection closed before the response was complete: " + detail(transfer, code));
    case CURLE_OPERATION_TIMEDOUT:
      return sending_error(url, "operation timed out: " + detail(transfer, code));
    case CURLE_URL_MALFORMAT:
      return "builder error for url (" + uri_for_display(url) + "): " + detail(transfer, code);
    default:
      return sending_error(url, detail(transfer, code));
  }
}

std::optional<std::string> refusal(const std::string& url) {
  const auto parsed = parse_uri_reference(url);
  if (const auto* error = std::get_if<UriSyntaxError>(&parsed)) {
    return "builder error for url (" + uri_for_display(url) + "): invalid URI at byte " +
           std::to_string(error->position);
  }
  const std::string& scheme = std::get<UriParts>(parsed).scheme;
  if (scheme.empty()) {
    return std::string("builder error: relative URL without a base");
  }
  if (scheme == "https") {
    // No TLS here, and a proxy would only tunnel to a TLS peer.
    return sending_error(url, "error trying to connect: invalid URL, scheme is not http");
  }
  if (scheme != "http") {
    return "builder error for url (" + uri_for_display(url) + "): URL scheme is not allowed";
  }
  return std::nullopt;
}

}  // namespace wakemark::http
