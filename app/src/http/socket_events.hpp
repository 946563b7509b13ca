#pragma once

// The events that the socket driver hands libcurl for a socket. An error condition always comes
// with the directions libcurl waits for: libcurl then meets the error in its own read or write
// and names it ("Recv failure: Connection reset by peer"), where an error alone is reported as a
// failed send ("select/poll returned error"), even long after the request went out.
//   curl_multi_socket_action(multi, socket, curl_events(probe.revents, wanted), &running);

#include <curl/curl.h>

namespace wakemark::http {

// `revents` as poll() reports them; `wanted` the CURL_POLL_* bits that libcurl asked for.
[[nodiscard]] int curl_events(short revents, int wanted);

// After the reactor's wait in one direction finished, or failed (a reset, say).
[[nodiscard]] int curl_events_after_wait(bool out, bool failed);

}  // namespace wakemark::http
