#pragma once

// Looks a host name up with the system resolver, on a thread of its own that nobody joins: a
// request abandoned, or a client let go, leaves the lookup to end by itself (or with the
// process), so a resolver that never answers holds no export timeout and no exit up. The thread
// touches only what it shares with the lookup: the name, the answer and an eventfd that tells
// the strand the answer is in. Internal to the HTTP client.
//   auto lookup = NameLookup::start(strand, "collector", "4318", [](NameLookup::Answer a) { ... });
//   lookup.reset();   // stops waiting; `done` is then never called

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "runtime/strand.hpp"

namespace wakemark::http {

// Whether `host` is "localhost" or a name under it ("collector.localhost"), in any case and
// with or without the final dot: the loopback addresses by definition (RFC 6761, 6.3), never
// asked of the resolver.
[[nodiscard]] bool names_loopback(std::string_view host) noexcept;

class NameLookup {
 public:
  struct Answer {
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    std::string failure;  // the resolver's text where it found nothing
  };

  // `done` runs on `strand`, unless the lookup is let go first.
  [[nodiscard]] static std::unique_ptr<NameLookup> start(const Strand& strand, std::string host,
                                                         std::string port,
                                                         std::function<void(Answer)> done);
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  struct Shared;

 private:
  NameLookup(const Strand& strand, std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<boost::asio::posix::stream_descriptor> ready_;
};

}  // namespace wakemark::http
