/*
 * Resolves a host name off the strand. start() makes an eventfd, shares it and a mutex-guarded
 * answer with a detached thread, and queues a wait on a duplicate descriptor. The thread stores
 * the answer before it writes the eventfd; the wait then moves the answer out on the strand and
 * calls the callback. The wait holds its descriptor only weakly, so destroying the lookup silences
 * the callback, while the thread ends by itself on the state it co-owns.
 */
#include "http/name_lookup.hpp"

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "base/ascii.hpp"
#include "io/os_error.hpp"

namespace wakemark::http {
namespace {

NameLookup::Answer look_up(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  NameLookup::Answer answer;
  if (code != 0) {
    // EAI_SYSTEM leaves the cause in errno, so it is read before another call can change it.
    answer.failure = code == EAI_SYSTEM ? io::os_error_text(errno) : gai_strerror(code);
    answer.failure += " (" + host + ")";
    return answer;
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    boost::asio::ip::tcp::endpoint endpoint;
    if (at->ai_addrlen <= endpoint.capacity()) {
      std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
      endpoint.resize(at->ai_addrlen);
      answer.endpoints.push_back(endpoint);
    }
  }
  freeaddrinfo(found);
  return answer;
}

}  // namespace

bool names_loopback(std::string_view host) noexcept {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  constexpr std::string_view LOCALHOST = "localhost";
  if (host.size() < LOCALHOST.size() ||
      !equals_ignoring_case(host.substr(host.size() - LOCALHOST.size()), LOCALHOST)) {
    return false;
  }
  // The label must start at a dot: "a.localhost" has one at index 11 - 9 - 1 = 1, while
  // "notlocalhost" has a 't' at index 2.
  return host.size() == LOCALHOST.size() || host[host.size() - LOCALHOST.size() - 1] == '.';
}

struct NameLookup::Shared {
  explicit Shared(int event) : event_fd(event) {}
  // Closed by the last owner, so the thread's late write cannot reach a reused descriptor number.
  ~Shared() { ::close(event_fd); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const int event_fd;
  std::mutex lock;
  bool answered = false;  // under `lock`, as is the answer
  Answer answer;
};

namespace {

// The wait for the thread's answer. The descriptor may come ready when nothing was written to
// it (the reactor can hand an event of a descriptor just closed to the next one that takes its
// place), so the answer itself, not the wake-up, says whether it is in; until it is, the wait
// goes on.
struct AnswerWait {
  std::weak_ptr<boost::asio::posix::stream_descriptor> ready;
  std::shared_ptr<NameLookup::Shared> shared;
  std::function<void(NameLookup::Answer)> done;

  void operator()(boost::system::error_code error) {
    NameLookup::Answer answer;
    {
      // Held only within this block, so that `done` may drop the lookup and close the descriptor
      // at once.
      const std::shared_ptr<boost::asio::posix::stream_descriptor> descriptor = ready.lock();
      if (!descriptor) {
        return;  // let go: nobody waits for the answer
      }
      std::unique_lock guard(shared->lock);
      if (!shared->answered && !error) {
        // Unlocked first, because moving *this gives away the reference that keeps the mutex
        // alive.
        guard.unlock();
        descriptor->async_wait(boost::asio::posix::stream_descriptor::wait_read, std::move(*this));
        return;
      }
      answer = std::move(shared->answer);
    }
    // An answer that is already in wins over a failed wait; the error's text fills only an empty
    // one.
    if (error && answer.endpoints.empty() && answer.failure.empty()) {
      answer.failure = error.message();
    }
    done(std::move(answer));
  }
};

}  // namespace

NameLookup::NameLookup(const Strand& strand, std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)),
      ready_(std::make_shared<boost::asio::posix::stream_descriptor>(strand)) {}

NameLookup::~NameLookup() = default;

std::unique_ptr<NameLookup> NameLookup::start(const Strand& strand, std::string host,
                                              std::string port, std::function<void(Answer)> done) {
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  auto shared = std::make_shared<Shared>(event);
  std::unique_ptr<NameLookup> lookup(new NameLookup(strand, shared));
  // The stream descriptor closes what it is assigned, and Shared closes its own, so each needs a
  // separate number.
  const int watched = ::dup(event);
  if (watched < 0) {
    throw std::system_error(errno, std::generic_category(), "dup");
  }
  lookup->ready_->assign(watched);
  std::thread([shared, host = std::move(host), port = std::move(port)] {
    Answer answer = look_up(host, port);
    {
      std::lock_guard guard(shared->lock);
      shared->answer = std::move(answer);
      shared->answered = true;
    }
    // Nothing reads the counter back, so the eventfd stays readable even if the thread finishes
    // before the wait is queued.
    const std::uint64_t one = 1;
    (void)!::write(shared->event_fd, &one, sizeof one);
  }).detach();
  lookup->ready_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                             AnswerWait{lookup->ready_, std::move(shared), std::move(done)});
  return lookup;
}

}  // namespace wakemark::http
