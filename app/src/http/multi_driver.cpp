#include "http/multi_driver.hpp"

#include <poll.h>

#include <asio/post.hpp>
#include <chrono>
#include <system_error>
#include <utility>

#include "http/socket_events.hpp"

namespace wakemark::http {
namespace {

// A socket that stays ready while libcurl keeps asking for it would otherwise be acted on
// forever; past this many actions in a row that only a readiness check called for, the driver
// waits for the reactor alone.
constexpr int MAX_UNPRODUCTIVE_CHECKS = 1000;

// The libcurl events that the socket is ready for now, of those wanted.
int ready_events(curl_socket_t socket, int wanted) {
  pollfd probe{socket, 0, 0};
  if ((wanted & CURL_POLL_IN) != 0) {
    probe.events |= POLLIN;
  }
  if ((wanted & CURL_POLL_OUT) != 0) {
    probe.events |= POLLOUT;
  }
  if (::poll(&probe, 1, 0) <= 0) {
    return 0;
  }
  return curl_events(probe.revents, wanted);
}

}  // namespace

MultiDriver::Watch::Watch(const Strand& strand, curl_socket_t socket_)
    : descriptor(strand, socket_), socket(socket_) {}

MultiDriver::Watch::~Watch() { (void)descriptor.release(); }

// At once, before libcurl closes the socket: its number may come back for a new one, which a
// later release would then unregister.
void MultiDriver::forget(Watch& watch) {
  watch.removed = true;
  (void)watch.descriptor.release();  // ends the waits on it
}

MultiDriver::MultiDriver(CURLM* multi, Strand strand, std::function<void()> progressed)
    : multi_(multi), strand_(std::move(strand)), progressed_(std::move(progressed)), timer_(strand_) {}

std::shared_ptr<MultiDriver> MultiDriver::attach(CURLM* multi, Strand strand, std::function<void()> progressed) {
  auto driver = std::make_shared<MultiDriver>(multi, std::move(strand), std::move(progressed));
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &MultiDriver::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, driver.get());
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &MultiDriver::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, driver.get());
  return driver;
}

void MultiDriver::detach() {
  multi_ = nullptr;
  progressed_ = nullptr;
  timer_.cancel();
  for (auto& [socket, watch] : watches_) {
    forget(*watch);
  }
  watches_.clear();
}

// Called by libcurl from inside its own calls, on the strand: only records what to watch.
int MultiDriver::on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* driver, void* /*socket_data*/) {
  try {
    static_cast<MultiDriver*>(driver)->watch(socket, what);
    return 0;
  } catch (const std::exception&) {
    return -1;  // libcurl fails the transfers on this socket
  }
}

// libcurl may not be called back from here, so even a timeout that is due now is posted.
int MultiDriver::on_timer(CURLM* /*multi*/, long timeout_ms, void* driver_pointer) {
  auto* driver = static_cast<MultiDriver*>(driver_pointer);
  driver->timer_.cancel();
  if (timeout_ms < 0) {
    return 0;
  }
  auto self = driver->shared_from_this();
  if (timeout_ms == 0) {
    asio::post(driver->strand_, [self] { self->act(CURL_SOCKET_TIMEOUT, 0); });
    return 0;
  }
  driver->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  driver->timer_.async_wait([self](const std::error_code& error) {
    if (!error) {
      self->act(CURL_SOCKET_TIMEOUT, 0);
    }
  });
  return 0;
}

void MultiDriver::watch(curl_socket_t socket, int what) {
  if (what == CURL_POLL_REMOVE) {
    if (const auto found = watches_.find(socket); found != watches_.end()) {
      forget(*found->second);
      watches_.erase(found);
    }
    return;
  }
  auto& watch = watches_[socket];
  if (!watch) {
    watch = std::make_shared<Watch>(strand_, socket);
  }
  watch->wanted = what;
  watch->unproductive_checks = 0;  // libcurl moved on
  arm(watch);
  check_ready(watch);
}

void MultiDriver::arm(const std::shared_ptr<Watch>& watch) {
  if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->waiting_in) {
    wait(watch, false);
  }
  if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->waiting_out) {
    wait(watch, true);
  }
}

void MultiDriver::wait(const std::shared_ptr<Watch>& watch, bool out) {
  (out ? watch->waiting_out : watch->waiting_in) = true;
  const auto kind = out ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read;
  watch->descriptor.async_wait(kind, [self = shared_from_this(), watch, out](const std::error_code& error) {
    (out ? watch->waiting_out : watch->waiting_in) = false;
    if (watch->removed || error == asio::error::operation_aborted) {
      return;
    }
    watch->unproductive_checks = 0;
    self->act(watch->socket, curl_events_after_wait(out, static_cast<bool>(error)));
  });
}

// The reactor reports a socket's readiness only when it changes, and it may have changed before
// a wait was queued, or libcurl may have left data unread: what is ready already is acted on now.
void MultiDriver::check_ready(const std::shared_ptr<Watch>& watch) {
  if (watch->check_posted || watch->unproductive_checks >= MAX_UNPRODUCTIVE_CHECKS) {
    return;
  }
  const int events = ready_events(watch->socket, watch->wanted);
  if (events == 0) {
    return;
  }
  watch->check_posted = true;
  ++watch->unproductive_checks;
  asio::post(strand_, [self = shared_from_this(), watch, events] {
    watch->check_posted = false;
    if (!watch->removed) {
      self->act(watch->socket, events);
    }
  });
}

void MultiDriver::act(curl_socket_t socket, int events) {
  if (multi_ == nullptr) {
    return;
  }
  int running = 0;
  curl_multi_socket_action(multi_, socket, events, &running);
  if (progressed_) {
    progressed_();
  }
  if (multi_ == nullptr) {
    return;
  }
  // Whatever libcurl still wants is waited for, and acted on at once where it is ready. Neither
  // calls libcurl, so the watches stay as they are meanwhile.
  for (const auto& [watched, watch] : watches_) {
    arm(watch);
    check_ready(watch);
  }
}

}  // namespace wakemark::http
