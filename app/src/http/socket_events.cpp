/*
 * Translates poll() results and finished reactor waits into the CURL_CSELECT_* bits that
 * curl_multi_socket_action takes, keeping no state.
 */
#include "http/socket_events.hpp"

#include <poll.h>

namespace wakemark::http {
namespace {

int wanted_directions(int wanted) {
  int events = 0;
  if ((wanted & CURL_POLL_IN) != 0) {
    events |= CURL_CSELECT_IN;
  }
  if ((wanted & CURL_POLL_OUT) != 0) {
    events |= CURL_CSELECT_OUT;
  }
  return events;
}

}  // namespace

int curl_events(short revents, int wanted) {
  if ((revents & (POLLERR | POLLNVAL)) != 0) {
    return CURL_CSELECT_ERR | wanted_directions(wanted);
  }
  int events = 0;
  // A hang-up counts as readable, since reading is what finds the stream's end; POLLHUP alone with
  // only CURL_POLL_OUT wanted gives 0.
  if ((revents & (POLLIN | POLLHUP)) != 0 && (wanted & CURL_POLL_IN) != 0) {
    events |= CURL_CSELECT_IN;
  }
  if ((revents & POLLOUT) != 0 && (wanted & CURL_POLL_OUT) != 0) {
    events |= CURL_CSELECT_OUT;
  }
  return events;
}

int curl_events_after_wait(bool out, bool failed) {
  const int direction = out ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
  return failed ? CURL_CSELECT_ERR | direction : direction;
}

}  // namespace wakemark::http
