#include "http/name_lookup.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "http/http_client.hpp"
#include "runtime/runtime.hpp"
#include "support/scripted_http_server.hpp"

namespace wakemark::http {
namespace {

TEST(NamesLoopback, LocalhostAndTheNamesUnderItOnly) {
  for (const char* name :
       {"localhost", "LocalHost", "localhost.", "collector.localhost", "a.b.LOCALHOST."}) {
    EXPECT_TRUE(names_loopback(name)) << name;
  }
  for (const char* name : {"", "localhost.example", "mylocalhost", "localhos", "local", "::1",
                           "127.0.0.1", "localhost.."}) {
    EXPECT_FALSE(names_loopback(name)) << name;
  }
}

// Connections that open and close by the hundred while names are looked up: the reactor reuses
// what it kept for a closed descriptor, and may wake a lookup's wait with an event of another.
// Every lookup must still end with its answer.
TEST(NameLookup, EveryLookupEndsWithItsAnswerWhileConnectionsComeAndGo) {
  Runtime runtime = Runtime::build(2);
  testing::ScriptedHttpServer server([](const testing::ScriptedRequest&) {
    return testing::ScriptedReply{
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        testing::ScriptedReply::Then::Close};
  });
  std::atomic<bool> churning = true;
  std::thread churn([&] {
    HttpClient client({}, runtime.context());
    while (churning) {
      std::promise<void> done;
      (void)client.post({server.base_url(), {}, {}, "x"}, [&](HttpOutcome) { done.set_value(); });
      if (done.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::abort();  // the callback refers to this frame
      }
    }
  });
  // One after another, each in the place its predecessor just left; 3,000 of them, or as many
  // as 20 s allow where threads start late.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const Strand strand = boost::asio::make_strand(runtime.context());
  int without_answer = 0;
  for (int i = 0; i < 3000 && without_answer <= 3 && std::chrono::steady_clock::now() < until;
       ++i) {
    std::promise<NameLookup::Answer> answered;
    std::unique_ptr<NameLookup> lookup;
    boost::asio::post(strand, [&] {
      lookup = NameLookup::start(strand, "127.0.0.1", "4318",
                                 [&](NameLookup::Answer answer) { answered.set_value(answer); });
    });
    std::future<NameLookup::Answer> answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << i;
    const NameLookup::Answer got = answer.get();
    if (got.endpoints.empty()) {
      ++without_answer;
      ADD_FAILURE() << "lookup " << i << " ended without its answer: \"" << got.failure << "\"";
    }
    std::promise<void> released;
    boost::asio::post(strand, [&] {
      lookup.reset();
      released.set_value();
    });
    released.get_future().wait();
  }
  churning = false;
  churn.join();
}

}  // namespace
}  // namespace wakemark::http
