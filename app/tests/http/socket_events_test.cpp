#include "http/socket_events.hpp"

#include <poll.h>

#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

constexpr int IN = CURL_CSELECT_IN;
constexpr int OUT = CURL_CSELECT_OUT;
constexpr int ERR = CURL_CSELECT_ERR;

// A connection reset shows as an error condition; libcurl must meet it in its read, where it
// names it, and never get it alone, which it reports as a failed send.
TEST(SocketEvents, AnErrorComesWithTheDirectionsLibcurlWaitsFor) {
  struct Case {
    short revents;
    int wanted;
    int expected;
  };
  const Case cases[] = {
      {POLLIN, CURL_POLL_IN, IN},
      {POLLHUP, CURL_POLL_IN, IN},
      {POLLOUT, CURL_POLL_OUT, OUT},
      {POLLIN | POLLOUT, CURL_POLL_INOUT, IN | OUT},
      {POLLIN, CURL_POLL_OUT, 0},
      {POLLERR, CURL_POLL_IN, ERR | IN},
      {POLLERR | POLLHUP | POLLIN, CURL_POLL_IN, ERR | IN},
      {POLLERR, CURL_POLL_OUT, ERR | OUT},
      {POLLNVAL, CURL_POLL_INOUT, ERR | IN | OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revents " << c.revents << ", wanted " << c.wanted);
    EXPECT_EQ(curl_events(c.revents, c.wanted), c.expected);
  }
  EXPECT_EQ(curl_events_after_wait(false, false), IN);
  EXPECT_EQ(curl_events_after_wait(true, false), OUT);
  EXPECT_EQ(curl_events_after_wait(false, true), ERR | IN);
  EXPECT_EQ(curl_events_after_wait(true, true), ERR | OUT);
}

}  // namespace
}  // namespace wakemark::http
