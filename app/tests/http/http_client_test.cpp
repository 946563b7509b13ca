#include "http/http_client.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "support/scripted_http_server.hpp"
#include "support/test_collector.hpp"

namespace wakemark::http {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedReply;
using testing::ScriptedRequest;
using ::testing::StartsWith;
using Then = ScriptedReply::Then;

constexpr auto PATIENCE = std::chrono::seconds(20);

// The client's transfers run on this runtime, which outlives every client a test makes.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpOutcome outcome_of(HttpClient& client, HttpRequest request) {
    std::promise<HttpOutcome> done;
    std::future<HttpOutcome> outcome = done.get_future();
    (void)client.post(std::move(request), [&](HttpOutcome o) { done.set_value(std::move(o)); });
    if (outcome.wait_for(PATIENCE) != std::future_status::ready) {
      ADD_FAILURE() << "the request did not complete";
      std::abort();  // the callback still refers to this frame
    }
    return outcome.get();
  }

  // The status, or the failure's text.
  std::string post_and_wait(HttpClient& client, const std::string& url,
                            std::string body = "spans") {
    HttpOutcome got = outcome_of(client, {url, {}, {}, std::move(body)});
    if (const auto* failure = std::get_if<HttpFailure>(&got)) {
      return failure->text;
    }
    return std::to_string(std::get<HttpResponse>(got).status);
  }

  // One request to a server that gives every request the same answer, then closes.
  std::string answered_by(const std::string& answer) {
    testing::ScriptedHttpServer server([&](const ScriptedRequest&) {
      return ScriptedReply{answer, Then::Close};
    });
    HttpClient client({}, runtime_.context());
    return post_and_wait(client, server.base_url() + "/v1/traces");
  }

  Runtime runtime_ = Runtime::build(2);
};

// Every request after the first waits on a socket that has long been writable and whose
// answer may come before the wait is set up: each must still complete.
TEST_F(HttpClientTest, RequestsInARowShareOneConnection) {
  testing::ScriptedHttpServer server(
      [](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; });
  HttpClient client({}, runtime_.context());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(post_and_wait(client, server.base_url() + "/v1/traces",
                            std::string(static_cast<std::size_t>(i) * 997, 'x')),
              "200")
        << "request " << i;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 200u);
  EXPECT_EQ(requests.back().connection, 0u);
  EXPECT_EQ(requests.back().body.size(), 199u * 997u);
}

// A socket number that comes back for the next connection must be watched afresh. (The answer
// says that the connection closes, so that no request is sent on it again.)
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
  testing::ScriptedHttpServer server(
      [](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; });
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
                "/v1/traces): error trying to connect: tcp connect error: Connection refused (os "
                "error 111)");
}

TEST_F(HttpClientTest, AClientLetGoFailsWhatIsPendingAndClosesItsConnection) {
  testing::SilentCollector silent;
  auto client = std::make_unique<HttpClient>(ProxySettings{}, runtime_.context());
  std::promise<HttpOutcome> done;
  (void)client->post({silent.base_url(), {}, {}, "spans"},
                     [&](HttpOutcome o) { done.set_value(std::move(o)); });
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

// A request that failed on a reused connection before one byte of its answer came is sent once
// more, on a fresh connection: the peer had closed the idle connection, most likely before the
// request reached it. Every other failure is final: the collector may have the spans.
TEST_F(HttpClientTest, OnlyARequestFailedOnAReusedConnectionBeforeItsAnswerIsSentAgain) {
  const ScriptedReply ok{testing::OK_REPLY};
  struct Case {
    const char* name;
    std::function<ScriptedReply(const ScriptedRequest&)> script;
    std::vector<std::string> outcomes;  // of the requests in a row; a failure by its cause
    std::size_t received;               // requests the server read in full
  };
  const Case cases[] = {
      {"closed after every answer, without a word",
       [&](const ScriptedRequest&) {
         return ScriptedReply{testing::OK_REPLY, Then::Close};
       },
       {"200", "200", "200", "200"},
       4},
      {"read, then reset without an answer: sent again, once",
       [&](const ScriptedRequest& r) {
         return r.connection == 0 && r.on_connection == 1 ? ScriptedReply{"", Then::Reset} : ok;
       },
       {"200", "200", "200"},
       4},
      {"read, then closed without an answer: sent again, once",
       [&](const ScriptedRequest& r) {
         return r.connection == 0 && r.on_connection == 1 ? ScriptedReply{"", Then::Close} : ok;
       },
       {"200", "200"},
       3},
      {"the fresh connection fails too: final",
       [&](const ScriptedRequest& r) {
         return r.connection == 0 && r.on_connection == 0 ? ok : ScriptedReply{"", Then::Close};
       },
       {"200", "connection closed before message completed"},
       3},
      {"the answer began: final",
       [&](const ScriptedRequest& r) {
         return r.on_connection == 0 ? ok : ScriptedReply{"HTTP/1.1 2", Then::Close};
       },
       {"200", "connection closed before message completed"},
       2},
      {"a fresh connection fails: final",
       [&](const ScriptedRequest&) {
         return ScriptedReply{"", Then::Reset};
       },
       {"Connection reset by peer"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedHttpServer server(c.script);
    HttpClient client({}, runtime_.context());
    const std::string url = server.base_url() + "/v1/traces";
    for (const std::string& expected : c.outcomes) {
      const std::string got = post_and_wait(client, url);
      if (expected == "200") {
        EXPECT_EQ(got, "200");
      } else {
        EXPECT_THAT(got, StartsWith("error sending request for url (" + url + "): "));
        EXPECT_THAT(got, HasSubstr(expected));
      }
    }
    EXPECT_EQ(server.requests().size(), c.received);
  }
}

// "localhost" and the names under it are the loopback addresses, whatever /etc/hosts says, and
// a collector may listen on either family alone.
TEST_F(HttpClientTest, LocalhostReachesACollectorOnEitherLoopbackAlone) {
  for (const testing::Loopback family : {testing::Loopback::V4, testing::Loopback::V6}) {
    SCOPED_TRACE(family == testing::Loopback::V4 ? "127.0.0.1" : "::1");
    std::unique_ptr<testing::ScriptedHttpServer> server;
    try {
      server = std::make_unique<testing::ScriptedHttpServer>(
          [](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; }, family);
    } catch (const std::runtime_error& error) {
      GTEST_SKIP() << error.what() << ": this machine has no such loopback address";
    }
    HttpClient client({}, runtime_.context());
    const std::string port = std::to_string(server->port());
    EXPECT_EQ(post_and_wait(client, "http://localhost:" + port + "/v1/traces"), "200");
    EXPECT_EQ(post_and_wait(client, "http://Collector.LOCALHOST.:" + port + "/v1/traces"), "200");
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requests()[0].header("host"), "localhost:" + port);
  }
}

// Answers that end or break before their headers are complete name what happened, and
// never count as delivered.
TEST_F(HttpClientTest, BrokenAnswersNameTheirCause) {
  struct Case {
    std::string answer;
    std::string cause;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", "connection closed before message completed"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n",
       "connection closed before message completed"},
      {"FOO BAR\r\n\r\n", "connection error: failed to read the response: "},
      {"hello", "connection error: failed to read the response: "},
      {"HTTP/1.1 abc\r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 2000 OK\r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 020 OK\r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 20 OK\r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 600 Beyond\r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 \r\n\r\n", "connection error: failed to read the response: "},
      {"HTTP/1.1 200OK\r\n\r\n", "connection error: failed to read the response: "},
      {"020", "connection error: failed to read the response: "},
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(300 * 1024, 'x') + "\r\n\r\n",
       "connection error: failed to read the response: the answer's headers are larger than 100 "
       "KiB"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\n",
       "connection error: failed to read the response: "},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdeXY\r\n",
       "connection error: failed to read the response: "},
      // A status line is no trailer field: the stream is broken.
      {"HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nHTTP/1.1 200 "
       "OK\r\n\r\n",
       "connection error: failed to read the response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    testing::ScriptedHttpServer server([&](const ScriptedRequest&) {
      return ScriptedReply{c.answer, Then::Close};
    });
    HttpClient client({}, runtime_.context());
    const std::string url = server.base_url() + "/v1/traces";
    const std::string text = post_and_wait(client, url);
    EXPECT_THAT(text, StartsWith("error sending request for url (" + url + "): " + c.cause));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("redirect")));
  }
}

// Trailers come after the body and never replace the answer's own fields.
TEST_F(HttpClientTest, TrailersAreIgnored) {
  const std::string body = "span 3 has no name";
  const std::string chunked = "12\r\n" + body + "\r\n0\r\n";
  for (const std::string trailer :
       {"Content-Type: text/plain", "content-type: text/html\r\nLocation: /elsewhere"}) {
    SCOPED_TRACE(trailer);
    testing::ScriptedHttpServer server([&](const ScriptedRequest&) {
      return ScriptedReply{
          "HTTP/1.1 400 Bad\r\nContent-Type: application/x-protobuf\r\nTransfer-Encoding: "
          "chunked\r\n"
          "Trailer: Content-Type\r\n\r\n" +
              chunked + trailer + "\r\n\r\n",
          Then::Close};
    });
    HttpClient client({}, runtime_.context());
    const HttpOutcome got = outcome_of(client, {server.base_url() + "/v1/traces", {}, {}, "spans"});
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(got));
    const HttpResponse& response = std::get<HttpResponse>(got);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.reason, "Bad");
    EXPECT_EQ(response.content_type, "application/x-protobuf");
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(server.requests().size(), 1u);  // no redirect followed
  }
}

// A Location that forms no usable URI is named as such, masked, whatever is wrong with it.
TEST_F(HttpClientTest, UnusableRedirectTargetsAreNamedAsSuch) {
  struct Case {
    std::string location;
    std::string shown;
  };
  const Case cases[] = {
      {"http://\xc3\xa4.invalid/x", "http://\xc3\xa4.invalid/x"},
      {"http://user:pw@\xc3\xa4.invalid/x", "http://***@\xc3\xa4.invalid/x"},
      {"http://a\\b@c/x", "http://***@c/x"},
      {"http:x", "http:x"},
      {"http:///no-host", "http:///no-host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    testing::ScriptedHttpServer server([&](const ScriptedRequest&) {
      return ScriptedReply{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + c.location +
                           "\r\nContent-Length: 0\r\n\r\n"};
    });
    HttpClient client({}, runtime_.context());
    const std::string url = server.base_url() + "/v1/traces";
    EXPECT_EQ(post_and_wait(client, url),
              "error sending request for url (" + url +
                  "): error following redirect: invalid Location: " + c.shown);
  }
}

// Status lines judged here still let every well-formed answer through.
TEST_F(HttpClientTest, WellFormedStatusLinesDeliver) {
  const std::pair<std::string, std::string> cases[] = {{"HTTP/1.1 200", "200"},
                                                       {"HTTP/1.1 200 OK", "200"},
                                                       {"HTTP/1.0 202 Accepted", "202"},
                                                       {"http/1.1 204 ", "204"}};
  for (const auto& [status_line, status] : cases) {
    SCOPED_TRACE(status_line);
    EXPECT_EQ(answered_by(status_line + "\r\nContent-Length: 0\r\n\r\n"), status);
  }
}

}  // namespace
}  // namespace wakemark::http
