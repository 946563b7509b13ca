#pragma once

// Runs one libcurl multi handle on the runtime through libcurl's socket interface: libcurl says
// which sockets to watch and when its next timeout falls, and the strand calls
// curl_multi_socket_action for each event. Transfers then need no thread of their own, and an
// answer is handled on the runtime thread that saw it arrive. Internal to the HTTP client.
//   auto driver = MultiDriver::attach(multi, strand, [&] { /* read finished transfers */ });
//   curl_multi_add_handle(multi, easy);   // libcurl asks for a timeout at once; the driver acts
//   curl_multi_cleanup(multi); driver->detach();

// A standard C++ header comes before asio's: asio picks its handler allocator from the
// library's configuration, and a file that reached asio through C headers alone would pick
// another one than the rest of the program, freeing with the wrong function.
#include <functional>
#include <memory>
#include <unordered_map>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <curl/curl.h>

namespace wakemark::http {

using Strand = asio::strand<asio::io_context::executor_type>;

class MultiDriver : public std::enable_shared_from_this<MultiDriver> {
 public:
  // Sets the multi handle's socket and timer callbacks. `progressed` runs on the strand after
  // every action, to collect the transfers that finished. Everything else runs on the strand too.
  static std::shared_ptr<MultiDriver> attach(CURLM* multi, Strand strand, std::function<void()> progressed);

  // For after the multi handle is cleaned up (which tells the driver of every socket it drops):
  // what is still on its way is ignored, and the driver's last reference goes with it.
  void detach();

  MultiDriver(CURLM* multi, Strand strand, std::function<void()> progressed);
  MultiDriver(const MultiDriver&) = delete;
  MultiDriver& operator=(const MultiDriver&) = delete;

 private:
  // A socket that libcurl asked to watch. The descriptor never owns it: libcurl closes it, and
  // the reactor only forgets it.
  struct Watch {
    Watch(const Strand& strand, curl_socket_t socket);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    asio::posix::stream_descriptor descriptor;
    const curl_socket_t socket;
    int wanted = 0;  // CURL_POLL_IN / OUT bits
    bool waiting_in = false;
    bool waiting_out = false;
    bool check_posted = false;
    int unproductive_checks = 0;  // actions in a row that only a readiness check called for
    bool removed = false;
  };

  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* driver, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* driver);

  static void forget(Watch& watch);
  void watch(curl_socket_t socket, int what);
  void arm(const std::shared_ptr<Watch>& watch);
  void wait(const std::shared_ptr<Watch>& watch, bool out);
  void check_ready(const std::shared_ptr<Watch>& watch);
  void act(curl_socket_t socket, int events);

  CURLM* multi_;
  Strand strand_;
  std::function<void()> progressed_;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

}  // namespace wakemark::http
