#include <gtest/gtest.h>

#include "http/transfer.hpp"

namespace wakemark::http {
namespace {

// The detail belongs to the failure that the label names, whatever libcurl met first.
TEST(TransferFailure, TheDetailTellsOfTheFailureTheCodeNames) {
  struct Case {
    CURLcode code;
    const char* first_message;
    std::string expected;
  };
  const Case cases[] = {
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", "Recv failure: Connection reset by peer"},
      {CURLE_SEND_ERROR, "Send failure: Broken pipe", "Send failure: Broken pipe"},
      // A send that failed before the reading did, and an address that could not be read.
      {CURLE_RECV_ERROR, "Send failure: Broken pipe", curl_easy_strerror(CURLE_RECV_ERROR)},
      {CURLE_SEND_ERROR, "Recv failure: Connection reset by peer", curl_easy_strerror(CURLE_SEND_ERROR)},
      {CURLE_SEND_ERROR, "getpeername() failed with errno 107: Transport endpoint is not connected",
       curl_easy_strerror(CURLE_SEND_ERROR)},
      {CURLE_RECV_ERROR, "getsockname() failed with errno 9: Bad file descriptor", curl_easy_strerror(CURLE_RECV_ERROR)},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: collector.example", "Could not resolve host: collector.example"},
      {CURLE_PARTIAL_FILE, "", curl_easy_strerror(CURLE_PARTIAL_FILE)},
      {CURLE_OUT_OF_MEMORY, "", "the answer's headers are larger than libcurl accepts (or memory ran out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_message);
    EXPECT_EQ(failure_detail(c.code, c.first_message), c.expected);
  }
}

}  // namespace
}  // namespace wakemark::http
