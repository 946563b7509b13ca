#pragma once

// Reads one HTTP/1.x answer to a POST from the bytes of its connection, as they come, through
// Boost.Beast's parser: the status line, the header fields that matter here, and the body,
// framed by Content-Length, by chunks, or by the end of the connection. Interim answers (1xx
// but 101) are passed over; a 101 ends the answer at its head, and HTTP on the connection.
// What is ours: the kept body's limit, the bound on what waits unparsed, and the texts a user
// reads for an answer that breaks.
//   ResponseReader reader;
//   reader.take(bytes);          // as often as bytes come, while reader.wants_more()
//   reader.take_peer_closed();   // the peer closed the connection
//   if (reader.failure()) ...    // else reader.response(), reader.location(), reader.reusable()

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.hpp"

namespace wakemark::http {

// Room for any sane answer's head; a collector's is a few hundred bytes. It bounds a chunk's
// line and the trailers too.
inline constexpr std::size_t MAX_RESPONSE_HEAD = 100 * 1024;

class ResponseReader {
 public:
  ResponseReader();
  ResponseReader(ResponseReader&&) noexcept;
  ResponseReader& operator=(ResponseReader&&) noexcept;
  ~ResponseReader();

  // Takes the next bytes of the connection. Bytes beyond the end of the answer make the
  // connection unusable for another request.
  void take(std::string_view bytes);
  // The connection ended: completes an answer that runs to the end of the connection, breaks
  // any other that is not complete.
  void take_peer_closed();

  // Neither complete nor broken yet.
  [[nodiscard]] bool wants_more() const noexcept;
  // What broke the answer, as said after "error sending request for url (URL): ".
  [[nodiscard]] const std::optional<std::string>& failure() const noexcept;
  // The complete answer.
  [[nodiscard]] HttpResponse& response() noexcept;
  // Its Location field, as it came; empty where it has none.
  [[nodiscard]] const std::string& location() const noexcept;
  // The connection may carry another request after this complete answer.
  [[nodiscard]] bool reusable() const noexcept;

  struct Reading;

 private:
  std::unique_ptr<Reading> reading_;
};

}  // namespace wakemark::http
