#include "export/otlp/otlp_span_exporter.hpp"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crate_info.hpp"
#include "export/otlp/collector_answer.hpp"
#include "export/otlp/otlp_headers.hpp"
#include "google/rpc/status.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "runtime/runtime.hpp"
#include "support/captured_stderr.hpp"
#include "support/fake_environment.hpp"
#include "support/scripted_http_server.hpp"
#include "support/span_fixtures.hpp"
#include "support/test_collector.hpp"

namespace wakemark::span_export {
namespace {

using testing::Answer;
using ::testing::HasSubstr;
using testing::ReceivedRequest;
using ::testing::StartsWith;
using testing::TestCollector;
namespace otlp = opentelemetry::proto;

// The exporters' HTTP traffic runs here. It outlives every exporter the tests make.
Runtime& shared_runtime() {
  static Runtime runtime = Runtime::build(2);
  return runtime;
}

std::unique_ptr<OtlpSpanExporter> exporter_for(const std::string& option,
                                               std::map<std::string, std::string> env = {}) {
  auto built = OtlpSpanExporter::build(option, testing::environment_of(std::move(env)),
                                       CrateInfo::get().version, shared_runtime());
  return std::get<std::unique_ptr<OtlpSpanExporter>>(std::move(built));
}

std::vector<tracing::FinishedSpan> two_spans() {
  return {testing::session_span_fixture(1'000'000'000, 2'000'000'000, tracing::Status::ok()),
          testing::run_span_fixture()};
}

// Exports and waits for the outcome; "ok" or the error's text.
std::string export_and_wait(tracing::SpanExporter& exporter,
                            std::vector<tracing::FinishedSpan> batch = two_spans()) {
  std::promise<tracing::TraceResult> done;
  std::future<tracing::TraceResult> outcome = done.get_future();
  (void)exporter.export_batch(tracing::share_all(std::move(batch)),
                              [&](tracing::TraceResult r) { done.set_value(std::move(r)); });
  if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "export did not complete";
    std::abort();  // the callback still refers to this frame
  }
  const tracing::TraceResult result = outcome.get();
  return result.ok() ? "ok" : result.error().text();
}

otlp::collector::trace::v1::ExportTraceServiceRequest body_of(const ReceivedRequest& request) {
  otlp::collector::trace::v1::ExportTraceServiceRequest decoded;
  EXPECT_TRUE(decoded.ParseFromString(request.body));
  return decoded;
}

TEST(OtlpSpanExporter, DefaultRequestCarriesTheSpans) {
  TestCollector collector;
  const auto exporter = exporter_for(collector.base_url());
  EXPECT_EQ(export_and_wait(*exporter), "ok");
  const std::vector<ReceivedRequest> requests = collector.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/traces");
  EXPECT_EQ(request.header("content-type"), "application/x-protobuf");
  EXPECT_EQ(request.header("user-agent"), otlp_user_agent(CrateInfo::get().version));
  EXPECT_EQ(request.header("accept"), "*/*");
  EXPECT_EQ(request.header("content-length"), std::to_string(request.body.size()));
  EXPECT_EQ(request.header("expect"), "");
  const auto body = body_of(request);
  ASSERT_EQ(body.resource_spans_size(), 2);
  EXPECT_EQ(body.resource_spans(0).scope_spans(0).spans(0).name(), "session");
  EXPECT_EQ(body.resource_spans(0).scope_spans(0).spans(0).status().code(),
            otlp::trace::v1::Status::STATUS_CODE_OK);
  EXPECT_EQ(body.resource_spans(1).scope_spans(0).spans(0).name(), "wakemark");
  EXPECT_EQ(body.resource_spans(1).resource().attributes_size(), 2);
}

TEST(OtlpSpanExporter, EndpointsAndConfiguredHeadersShapeTheRequest) {
  TestCollector collector;
  const auto slash = exporter_for(collector.base_url() + "/");
  EXPECT_EQ(export_and_wait(*slash), "ok");
  const auto configured = exporter_for(
      "http://127.0.0.1:1",
      {{"OTEL_EXPORTER_OTLP_ENDPOINT", collector.base_url() + "/base"},
       {"OTEL_EXPORTER_OTLP_HEADERS", "x-tenant=blue,Content-Type=application/octet-stream"}});
  EXPECT_EQ(export_and_wait(*configured), "ok");
  const std::vector<ReceivedRequest> requests = collector.wait_for_requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "//v1/traces");
  EXPECT_EQ(requests[1].target, "/base/v1/traces");
  EXPECT_EQ(requests[1].header("x-tenant"), "blue");
  EXPECT_EQ(requests[1].header("content-type"), "application/octet-stream");
}

TEST(OtlpSpanExporter, UnusableUrisFailWithTheirTexts) {
  struct Case {
    std::string option;
    std::string starts_with;
    std::string contains;
  };
  const Case cases[] = {
      {"https://127.0.0.1:4318",
       "error sending request for url (https://127.0.0.1:4318/v1/traces): ",
       "invalid URL, scheme is not http"},
      {"ftp://127.0.0.1", "builder error", "URL scheme is not allowed"},
      {"", "builder error", "relative URL without a base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const auto exporter = exporter_for(c.option);
    const std::string text = export_and_wait(*exporter);
    EXPECT_THAT(text, StartsWith(c.starts_with));
    EXPECT_THAT(text, HasSubstr(c.contains));
  }
}

TEST(OtlpSpanExporter, RefusedConnectionNamesTheSystemError) {
  const testing::RefusingPort refusing;
  const std::string url = refusing.base_url();
  const auto exporter = exporter_for(url);
  EXPECT_EQ(export_and_wait(*exporter),
            "error sending request for url (" + url +
                "/v1/traces): error trying to connect: tcp connect error: "
                "Connection refused (os error 111)");
}

TEST(OtlpSpanExporter, RefusalsAreErrorsNamingTheStatusAndTheCollectorsMessage) {
  TestCollector collector;
  collector.answer_with([](const ReceivedRequest& request) {
    if (request.target == "/a/v1/traces") {
      google::rpc::Status status;
      status.set_code(3);
      status.set_message("bad span\n\x1b[31m");
      return Answer{500, status.SerializeAsString(), "application/x-protobuf", {}};
    }
    return Answer{404, "no such path", "text/plain", {}};
  });
  const auto first = exporter_for(collector.base_url() + "/a");
  EXPECT_EQ(export_and_wait(*first),
            "the collector at " + collector.base_url() +
                "/a/v1/traces refused the export: HTTP status 500 Internal Server Error: "
                "bad span\\n\\u{1b}[31m");
  const auto second = exporter_for(collector.base_url());
  EXPECT_EQ(export_and_wait(*second),
            "the collector at " + collector.base_url() +
                "/v1/traces refused the export: HTTP status 404 Not Found");
}

TEST(OtlpSpanExporter, PartialSuccessIsSuccessWithOneReporterLine) {
  TestCollector collector;
  collector.answer_with([](const ReceivedRequest&) {
    otlp::collector::trace::v1::ExportTraceServiceResponse response;
    response.mutable_partial_success()->set_rejected_spans(1);
    response.mutable_partial_success()->set_error_message("span too old");
    return Answer{200, response.SerializeAsString(), "application/x-protobuf", {}};
  });
  const auto exporter = exporter_for(collector.base_url());
  testing::CapturedStderr captured;
  EXPECT_EQ(export_and_wait(*exporter), "ok");
  EXPECT_EQ(captured.text(),
            "OpenTelemetry trace error occurred. the collector accepted the export partly, "
            "rejecting 1 spans: "
            "span too old\n");
}

// Whatever its size or encoding, a collector's text is read whole (up to a few MiB), then cut
// and cleaned: no library check, no library line, nothing that steers a terminal.
TEST(OtlpSpanExporter, CollectorTextsOfAnySizeOrEncodingAreCutAndEscaped) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {std::string(1 << 20, 'm'), std::string(MAX_COLLECTOR_MESSAGE, 'm') + "..."},
      {std::string(70 * 1024, 'k'), std::string(MAX_COLLECTOR_MESSAGE, 'k') + "..."},
      {"bad \xff\xfe text", "bad \xEF\xBF\xBD\xEF\xBF\xBD text"},
      // Escaped like any text from outside: on one line, no control reaches the terminal.
      {"csi \xc2\x9b[31m bidi \xe2\x80\xae x \xe2\x81\xa6 y \xe2\x80\x8b ok \"q\" \\",
       "csi \\u{9b}[31m bidi \\u{202e} x \\u{2066} y \xe2\x80\x8b ok \\\"q\\\" \\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 40));
    TestCollector collector;
    collector.answer_with([&](const ReceivedRequest& request) {
      if (request.target == "/refused/v1/traces") {
        google::rpc::Status status;
        status.set_message(c.message);
        return Answer{500, status.SerializeAsString(), "application/x-protobuf", {}};
      }
      otlp::collector::trace::v1::ExportTraceServiceResponse response;
      response.mutable_partial_success()->set_rejected_spans(7);
      response.mutable_partial_success()->set_error_message(c.message);
      return Answer{200, response.SerializeAsString(), "application/x-protobuf", {}};
    });
    testing::CapturedStderr captured;
    EXPECT_EQ(export_and_wait(*exporter_for(collector.base_url())), "ok");
    EXPECT_EQ(export_and_wait(*exporter_for(collector.base_url() + "/refused")),
              "the collector at " + collector.base_url() +
                  "/refused/v1/traces refused the export: HTTP status 500 Internal Server Error: " +
                  c.shown);
    EXPECT_EQ(captured.text(),
              "OpenTelemetry trace error occurred. the collector accepted the export partly, "
              "rejecting 7 spans: " +
                  c.shown + "\n");
  }
}

// Answers are read up to 4 MiB. The status still decides delivery; what a longer answer says
// is named as unknown, not taken for nothing.
TEST(OtlpSpanExporter, AnswersBeyondTheReadingLimit) {
  constexpr std::size_t LIMIT = http::MAX_RESPONSE_BODY;
  // A message field of n bytes encodes in 1 + 4 + n bytes at these sizes.
  const auto status_of_size = [](std::size_t size) {
    google::rpc::Status status;
    status.set_message(std::string(size - 5, 'm'));
    return status.SerializeAsString();
  };
  const auto partial_success_of_size = [](std::size_t size) {
    otlp::collector::trace::v1::ExportTraceServiceResponse response;
    response.mutable_partial_success()->set_rejected_spans(2);
    response.mutable_partial_success()->set_error_message("x");
    std::string body = response.SerializeAsString();
    body.resize(size, '\0');  // unknown fields would follow; the size is what counts
    return body;
  };
  struct Case {
    const char* name;
    Answer answer;
    std::string result;
    std::string reported;
  };
  const Case cases[] = {
      {"a refusal of exactly 4 MiB",
       {400, status_of_size(LIMIT), "application/x-protobuf", {}},
       "refused the export: HTTP status 400 Bad Request: " +
           std::string(MAX_COLLECTOR_MESSAGE, 'm') + "...",
       ""},
      {"a refusal of 4 MiB and a byte",
       {400, status_of_size(LIMIT + 1), "application/x-protobuf", {}},
       "refused the export: HTTP status 400 Bad Request: the collector's message was too large to "
       "show",
       ""},
      {"a partial success of 4 MiB and a byte",
       {200, partial_success_of_size(LIMIT + 1), "application/x-protobuf", {}},
       "ok",
       "OpenTelemetry trace error occurred. the collector's answer was too large to read (over 4 "
       "MiB), so any spans "
       "it rejected are unknown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCollector collector;
    collector.answer_with([&](const ReceivedRequest&) { return c.answer; });
    testing::CapturedStderr captured;
    EXPECT_THAT(export_and_wait(*exporter_for(collector.base_url())),
                ::testing::EndsWith(c.result));
    EXPECT_EQ(captured.text(), c.reported);
  }
}

TEST(OtlpSpanExporter, RedirectDeliversTheSameBodyToTheNewPlace) {
  TestCollector collector;
  collector.answer_with([&](const ReceivedRequest& request) {
    if (request.target == "/v1/traces") {
      return Answer{307, "", "", {{"Location", "/moved/v1/traces"}}};
    }
    return Answer{200, "", "", {}};
  });
  const auto exporter = exporter_for(collector.base_url());
  EXPECT_EQ(export_and_wait(*exporter), "ok");
  const std::vector<ReceivedRequest> requests = collector.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/moved/v1/traces");
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(body_of(requests[1]).resource_spans_size(), 2);
}

TEST(OtlpSpanExporter, UpperCaseProxyVariableIsHonoured) {
  TestCollector proxy;
  const auto exporter =
      exporter_for("http://collector.invalid:4318", {{"HTTP_PROXY", proxy.base_url()}});
  EXPECT_EQ(export_and_wait(*exporter), "ok");
  const std::vector<ReceivedRequest> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "http://collector.invalid:4318/v1/traces");
  EXPECT_EQ(body_of(requests[0]).resource_spans_size(), 2);
}

TEST(OtlpSpanExporter, LargeBodyIsSentWholeWithoutWaitingForContinue) {
  TestCollector collector;
  std::vector<tracing::FinishedSpan> batch;
  for (int i = 0; i < 6000; ++i) {
    tracing::FinishedSpan span = testing::run_span_fixture();
    span.attributes = {{"padding", std::string(200, 'x')}};
    batch.push_back(std::move(span));
  }
  const auto exporter = exporter_for(collector.base_url());
  EXPECT_EQ(export_and_wait(*exporter, std::move(batch)), "ok");
  const std::vector<ReceivedRequest> requests = collector.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_GT(requests[0].body.size(), 1024u * 1024u);
  EXPECT_EQ(requests[0].header("expect"), "");
  EXPECT_EQ(body_of(requests[0]).resource_spans_size(), 6000);
}

TEST(OtlpSpanExporter, AbandonedRequestFreesItsConnection) {
  testing::SilentCollector silent;
  const auto exporter = exporter_for(silent.base_url());
  std::promise<tracing::TraceResult> done;
  tracing::ExportHandle handle =
      exporter->export_batch(tracing::share_all(two_spans()),
                             [&](tracing::TraceResult r) { done.set_value(std::move(r)); });
  ASSERT_TRUE(silent.wait_until_request_arrived(std::chrono::seconds(10)));
  handle.abandon();
  const tracing::TraceResult result = done.get_future().get();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().text(), HasSubstr("request abandoned"));
  EXPECT_TRUE(silent.wait_until_closed_by_client(std::chrono::seconds(10)));
}

TEST(OtlpSpanExporter, ShutdownLetsAnExportUnderWayFinishAndRefusesLaterOnes) {
  TestCollector collector;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  collector.answer_with([released](const ReceivedRequest&) {
    released.wait();
    return Answer{200, "", "", {}};
  });
  const auto exporter = exporter_for(collector.base_url());
  std::promise<tracing::TraceResult> done;
  (void)exporter->export_batch(tracing::share_all(two_spans()),
                               [&](tracing::TraceResult r) { done.set_value(std::move(r)); });
  ASSERT_EQ(collector.wait_for_requests(1).size(), 1u);
  exporter->shutdown();
  EXPECT_EQ(export_and_wait(*exporter), "exporter is already shut down");
  release.set_value();
  EXPECT_TRUE(done.get_future().get().ok());
}

using testing::ScriptedHttpServer;
using testing::ScriptedReply;
using testing::ScriptedRequest;

// The configured headers and the URI's user information go to the collector's origin only:
// a redirect there carries them all, a redirect to another host or port none of them.
TEST(OtlpSpanExporter, RedirectsCarryCredentialsOnlyWithinTheOrigin) {
  ScriptedHttpServer elsewhere(
      [](const ScriptedRequest&) { return ScriptedReply{testing::OK_REPLY}; });
  ScriptedHttpServer collector([&](const ScriptedRequest& request) {
    const std::string target = request.head.substr(0, request.head.find("\r\n"));
    const auto moved = [](const std::string& location) {
      return ScriptedReply{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + location +
                           "\r\nContent-Length: 0\r\n\r\n"};
    };
    if (target.starts_with("POST /away/")) {
      return moved(elsewhere.base_url() + "/v1/traces");
    }
    if (target.starts_with("POST /here/")) {
      return moved("/moved/v1/traces");
    }
    return ScriptedReply{testing::OK_REPLY};
  });
  const std::string with_user = "http://ops:s3cret@127.0.0.1:" + std::to_string(collector.port());
  const std::map<std::string, std::string> env = {
      {"OTEL_EXPORTER_OTLP_HEADERS", "x-api-key=k1,cookie=c=1"}};
  EXPECT_EQ(export_and_wait(*exporter_for(with_user + "/here", env)), "ok");
  EXPECT_EQ(export_and_wait(*exporter_for(with_user + "/away", env)), "ok");

  const std::vector<ScriptedRequest> here = collector.requests();
  ASSERT_EQ(here.size(), 3u);  // /here, /moved, /away
  for (const ScriptedRequest& request : here) {
    EXPECT_EQ(request.header("x-api-key"), "k1");
    EXPECT_EQ(request.header("cookie"), "c=1");
    EXPECT_EQ(request.header("authorization"), "Basic b3BzOnMzY3JldA==");  // ops:s3cret
  }
  EXPECT_EQ(here[1].body, here[0].body);
  const std::vector<ScriptedRequest> away = elsewhere.requests();
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].header("x-api-key"), "");
  EXPECT_EQ(away[0].header("cookie"), "");
  EXPECT_EQ(away[0].header("authorization"), "");
  EXPECT_EQ(away[0].header("user-agent"), "");
  EXPECT_EQ(away[0].header("content-type"), PROTOBUF_CONTENT_TYPE);
  EXPECT_EQ(away[0].body, here[2].body);
}

}  // namespace
}  // namespace wakemark::span_export
