#include "http/response_reader.hpp"

#include <string>

#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

struct Read {
  std::string failure;  // empty for a complete answer
  long status = 0;
  std::string body;
  std::string content_type;
  std::string location;
  bool reusable = false;
  bool still_wanted = false;  // neither complete nor broken when the bytes (and the end) ran out

  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << "{failure \"" << read.failure << "\", status " << read.status << ", body \""
             << read.body << "\", type \"" << read.content_type << "\", location \""
             << read.location << "\", reusable " << read.reusable << ", wanted "
             << read.still_wanted << "}";
}

// Reads `answer` in pieces of `piece` bytes, then the connection's end if `closed`.
Read read(const std::string& answer, std::size_t piece, bool closed) {
  ResponseReader reader;
  for (std::size_t at = 0; at < answer.size(); at += piece) {
    reader.take(std::string_view(answer).substr(at, piece));
  }
  if (closed && reader.wants_more()) {
    reader.take_peer_closed();
  }
  Read got;
  got.still_wanted = reader.wants_more();
  if (reader.failure()) {
    got.failure = *reader.failure();
  } else if (!got.still_wanted) {
    got.status = reader.response().status;
    got.body = reader.response().body;
    got.content_type = reader.response().content_type;
    got.location = reader.location();
    got.reusable = reader.reusable();
  }
  return got;
}

const std::string BAD = "connection error: failed to read the response: ";

Read broken(std::string failure) {
  Read read;
  read.failure = std::move(failure);
  return read;
}

// Every answer reads the same whole, a byte at a time and in pieces of seven: where the bytes
// split never changes what is read.
TEST(ResponseReader, AnswersReadTheSameHoweverTheyAreSplit) {
  struct Case {
    const char* name;
    std::string answer;
    bool closed;
    Read expected;
  };
  const Case cases[] = {
      {"length",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
       false,
       {"", 200, "hello", "text/plain", "", true}},
      // What clients have long taken: bare LF line ends, a lower-case version, no reason.
      {"empty, bare line ends",
       "HTTP/1.1 202 Accepted\nContent-Length: 0\n\n",
       false,
       {"", 202, "", "", "", true}},
      {"a bare line end among the headers",
       "http/1.1 202\r\nContent-Type: a/b\nContent-Length: 0\r\n\r\n",
       false,
       {"", 202, "", "a/b", "", true}},
      {"chunked, extension and trailers",
       "HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nX-T: "
       "1\r\n\r\n",
       false,
       {"", 400, "abcde", "", "", true}},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\nLocation: /x\r\n\r\n",
       false,
       {"", 204, "", "", "/x", true}},
      {"chunk sizes padded with zeros",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000002\r\nab\r\n"
       "00000000000000000003\r\ncde\r\n000\r\n\r\n",
       false,
       {"", 200, "abcde", "", "", true}},
      {"one length repeated",
       "HTTP/1.1 200 OK\r\nContent-Length: 0, 0\r\n\r\n",
       false,
       {"", 200, "", "", "", true}},
      {"a coding other than chunked runs to the connection's end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabcd",
       true,
       {"", 200, "abcd", "", "", false}},
      {"to the connection's end",
       "HTTP/1.1 200 OK\r\n\r\nall of it",
       true,
       {"", 200, "all of it", "", "", false}},
      {"HTTP/1.0 closes",
       "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
       false,
       {"", 200, "", "", "", false}},
      {"HTTP/1.0 kept alive",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
       false,
       {"", 200, "", "", "", true}},
      {"Connection: close",
       "HTTP/1.1 307 Moved\r\nLocation: /n\r\nConnection: Keep-Alive, close\r\nContent-Length: "
       "0\r\n\r\n",
       false,
       {"", 307, "", "", "/n", false}},
      {"bytes after the answer",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy",
       false,
       {"", 200, "x", "", "", false}},
      {"cut in the status line", "HTTP/1.1 20", true,
       broken("connection closed before message completed")},
      {"cut in the headers", "HTTP/1.1 200 OK\r\nContent-Ty", true,
       broken("connection closed before message completed")},
      {"nothing at all", "", true, broken("connection closed before message completed")},
      {"no HTTP", "hello", true, broken(BAD + "invalid HTTP status line")},
      {"four digits", "HTTP/1.1 2000 OK\r\n\r\n", false, broken(BAD + "invalid HTTP status line")},
      // Both framings at once is how answers are smuggled (RFC 9112 6.3): refused either way.
      {"a length, then a coding",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", false,
       broken(BAD + "the answer is framed both by Content-Length and by Transfer-Encoding")},
      {"a coding, then a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nab", false,
       broken(BAD + "the answer is framed both by Content-Length and by Transfer-Encoding")},
      {"header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false,
       broken(BAD + "invalid header line")},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
       broken(BAD + "invalid Content-Length")},
      {"two lengths in one field", "HTTP/1.1 200 OK\r\nContent-Length: 1, 2\r\n\r\n", false,
       broken(BAD + "invalid Content-Length")},
      {"an empty length in the list", "HTTP/1.1 200 OK\r\nContent-Length: 0,\r\n\r\n", false,
       broken(BAD + "invalid Content-Length")},
      {"chunk size over 2^60",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", false,
       broken(BAD + "invalid chunk size")},
      {"chunk size over 64 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", false,
       broken(BAD + "invalid chunk size")},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\n", false,
       broken(BAD + "invalid chunk size")},
      {"chunk overrun", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdeXY\r\n",
       false, broken(BAD + "invalid chunk end")},
      {"status line among trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nHTTP/1.1 200 OK\r\n\r\n", false,
       broken(BAD + "invalid trailer line")},
      {"body short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true,
       broken("connection closed before the response was complete: the body ended 7 bytes short")},
      {"chunks cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
       broken("connection closed before the response was complete: the chunked body ended early")},
      {"head too large",
       "HTTP/1.1 200 OK\r\nX: " + std::string(MAX_RESPONSE_HEAD, 'x') + "\r\n\r\n", false,
       broken(BAD + "the answer's headers are larger than 100 KiB")},
      {"waiting for the body",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab",
       false,
       {"", 0, "", "", "", false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.answer, c.answer.size() + 1, c.closed), c.expected);
    EXPECT_EQ(read(c.answer, 1, c.closed), c.expected);
    EXPECT_EQ(read(c.answer, 7, c.closed), c.expected);
  }
}

// A body beyond the reading limit is read to its end, so the connection stays usable, and
// is marked as cut; many small chunks are no large head.
TEST(ResponseReader, LongBodiesAreCutAndManyChunksAreNoHead) {
  const std::string big(MAX_RESPONSE_BODY + 10, 'b');
  ResponseReader length;
  length.take("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" +
              big);
  ASSERT_FALSE(length.wants_more());
  EXPECT_TRUE(length.response().body_cut);
  EXPECT_EQ(length.response().body.size(), MAX_RESPONSE_BODY);
  EXPECT_TRUE(length.reusable());

  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 100000; ++i) {
    chunked += "1\r\nc\r\n";
  }
  chunked += "0\r\n\r\n";
  ResponseReader chunks;
  chunks.take(chunked);
  ASSERT_FALSE(chunks.failure()) << *chunks.failure();
  EXPECT_EQ(chunks.response().body, std::string(100000, 'c'));
}

}  // namespace
}  // namespace wakemark::http
