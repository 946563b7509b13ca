#pragma once

// One request's libcurl transfer, as the HTTP client's thread drives it: the handles and what
// the callbacks gather, the callbacks themselves, and the texts of failures. Internal to the
// HTTP client.

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "http/uri.hpp"

namespace wakemark::http {

// The libcurl handles of one request (one hop of it, when redirected), released together.
struct Transfer {
  RequestId id = 0;
  HttpRequest request;
  HttpCallback done;
  std::string first_url;  // what error texts name, whatever hop failed
  UriParts origin;        // of first_url
  bool on_origin = true;  // this hop goes to the first URL's origin
  long redirects = 0;
  std::size_t body_offset = 0;      // bytes of the body handed to libcurl
  bool header_block_ended = false;  // of the latest response
  bool bad_status_line = false;     // the answer was refused here
  std::string location;             // the latest response's Location field, as it came
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    curl_slist_free_all(headers);
    if (easy != nullptr) {
      curl_easy_cleanup(easy);
    }
  }
};

// libcurl's callbacks; `user` is the Transfer.
std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user);
int seek_body(void* user, curl_off_t offset, int origin);
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);

// "error sending request for url (URL): CAUSE", with the URL's user information masked.
[[nodiscard]] std::string sending_error(const std::string& url, const std::string& cause);
// The text of a transfer that libcurl ended with `code`.
[[nodiscard]] std::string failure_text(const Transfer& transfer, CURLcode code);
// What is said after the label that `code` gives: libcurl's first message of the transfer where
// it tells of that failure, else libcurl's text for the code.
[[nodiscard]] std::string failure_detail(CURLcode code, std::string_view first_message);
// What a request's URL rules out before any connection is tried.
[[nodiscard]] std::optional<std::string> refusal(const std::string& url);

}  // namespace wakemark::http
