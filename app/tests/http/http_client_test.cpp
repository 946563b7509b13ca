#include "http/http_client.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime.hpp"
#include "support/scripted_http_server.hpp"
#include "support/test_collector.hpp"

namespace wakemark::http {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedReply;
using testing::ScriptedRequest;

constexpr auto PATIENCE = std::chrono::seconds(20);

// The client's transfers run on this runtime, which outlives every client a test makes.
class HttpClientTest : public ::testing::Test {
 protected:
  // The status, or the failure's text.
  std::string post_and_wait(HttpClient& client, const std::string& url, std::string body = "spans") {
    std::promise<HttpOutcome> done;
    std::future<HttpOutcome> outcome = done.get_future();
    (void)client.post({url, {}, {}, std::move(body)}, [&](HttpOutcome o) { done.set_value(std::move(o)); });
    if (outcome.wait_for(PATIENCE) != std::future_status::ready) {
      ADD_FAILURE() << "the request did not complete";
      std::abort();  // the callback still refers to this frame
    }
    HttpOutcome got = outcome.get();
    if (const auto* failure = std::get_if<HttpFailure>(&got)) {
      return failure->text;
    }
    return std::to_string(std::get<HttpResponse>(got).status);
  }

  Runtime runtime_ = Runtime::build(2);
};

// Every request after the first waits on a socket that has long been writable and whose
// answer may come before the wait is set up: each must still complete.
TEST_F(HttpClientTest, RequestsInARowShareOneConnection) {
  testing::ScriptedHttpServer server([](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; });
  HttpClient client({}, runtime_.context());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(post_and_wait(client, server.base_url() + "/v1/traces", std::string(static_cast<std::size_t>(i) * 997, 'x')), "200")
        << "request " << i;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 200u);
  EXPECT_EQ(requests.back().connection, 0u);
  EXPECT_EQ(requests.back().body.size(), 199u * 997u);
}

// A socket number that comes back for the next connection must be watched afresh. (The answer
// says that the connection closes: otherwise a request could find it closing, and fail, since a
// body is sent only once.)
TEST_F(HttpClientTest, AConnectionClosedAfterEachAnswerIsOpenedAgain) {
  testing::ScriptedHttpServer server([](const ScriptedRequest&) {
    return ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         ScriptedReply::Then::Close};
  });
  HttpClient client({}, runtime_.context());
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(post_and_wait(client, server.base_url()), "200") << "request " << i;
  }
  EXPECT_EQ(server.requests().back().connection, 29u);
}

// A host name goes through the system resolver; no_proxy sends a request past the proxy, which
// here refuses every connection.
TEST_F(HttpClientTest, NamesAreLookedUpAndNoProxyGoesDirect) {
  testing::ScriptedHttpServer server([](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; });
  const std::string port = std::to_string(server.port());
  const testing::RefusingPort refusing;
  HttpClient bypassing({refusing.base_url(), {}, {}, "localhost,127.0.0.1"}, runtime_.context());
  EXPECT_EQ(post_and_wait(bypassing, "http://localhost:" + port + "/v1/traces"), "200");
  EXPECT_EQ(post_and_wait(bypassing, "http://127.0.0.1:" + port + "/v1/traces"), "200");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].header("host"), "localhost:" + port);

  HttpClient proxied({refusing.base_url(), {}, {}, "elsewhere"}, runtime_.context());
  EXPECT_EQ(post_and_wait(proxied, "http://127.0.0.1:" + port + "/v1/traces"),
            "error sending request for url (http://127.0.0.1:" + port +
                "/v1/traces): error trying to connect: tcp connect error: Connection refused (os error 111)");
}

TEST_F(HttpClientTest, AClientLetGoFailsWhatIsPendingAndClosesItsConnection) {
  testing::SilentCollector silent;
  auto client = std::make_unique<HttpClient>(ProxySettings{}, runtime_.context());
  std::promise<HttpOutcome> done;
  (void)client->post({silent.base_url(), {}, {}, "spans"}, [&](HttpOutcome o) { done.set_value(std::move(o)); });
  ASSERT_TRUE(silent.wait_until_request_arrived(PATIENCE));
  client.reset();
  std::future<HttpOutcome> outcome = done.get_future();
  ASSERT_EQ(outcome.wait_for(PATIENCE), std::future_status::ready);
  const HttpOutcome got = outcome.get();
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(got));
  EXPECT_THAT(std::get<HttpFailure>(got).text, HasSubstr("the HTTP client was shut down"));
  EXPECT_TRUE(silent.wait_until_closed_by_client(PATIENCE));
}

// The runtime may stop before the client's last work has run; the client then goes with it.
TEST(HttpClientShutdown, ARuntimeStoppedFirstStillLetsTheClientGo) {
  testing::SilentCollector silent;
  std::atomic<int> calls{0};
  {
    Runtime runtime = Runtime::build(1);
    auto client = std::make_unique<HttpClient>(ProxySettings{}, runtime.context());
    (void)client->post({silent.base_url(), {}, {}, "spans"}, [&](HttpOutcome) { ++calls; });
    ASSERT_TRUE(silent.wait_until_request_arrived(PATIENCE));
    runtime.shutdown();
    client.reset();
  }
  EXPECT_EQ(calls.load(), 1);  // failed as the runtime went
  EXPECT_TRUE(silent.wait_until_closed_by_client(PATIENCE));
}

}  // namespace
}  // namespace wakemark::http
