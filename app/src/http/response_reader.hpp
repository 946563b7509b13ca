#pragma once

// Reads one HTTP/1.x answer to a POST from the bytes of its connection, as they come: the status
// line, the header fields that matter here, and the body, framed by Content-Length, by chunks,
// or by the end of the connection. Interim answers (1xx but 101) are passed over; a 101 ends the
// answer at its head, and HTTP on the connection; trailers are read and ignored. Anything that does
// not frame an answer breaks it, with the text a user reads.
//   ResponseReader reader;
//   reader.take(bytes);          // as often as bytes come, while reader.wants_more()
//   reader.take_peer_closed();           // the peer closed the connection
//   if (reader.failure()) ...    // else reader.response(), reader.location(), reader.reusable()

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.hpp"

namespace wakemark::http {

// Room for any sane answer's head; a collector's is a few hundred bytes.
inline constexpr std::size_t MAX_RESPONSE_HEAD = 100 * 1024;

class ResponseReader {
 public:
  // Takes the next bytes of the connection. Bytes beyond the end of the answer make the
  // connection unusable for another request.
  void take(std::string_view bytes);
  // The connection ended: completes an answer that runs to the end of the connection, breaks
  // any other that is not complete.
  void take_peer_closed();

  // Neither complete nor broken yet.
  [[nodiscard]] bool wants_more() const noexcept {
    return phase_ != Phase::Complete && phase_ != Phase::Broken;
  }
  // What broke the answer, as said after "error sending request for url (URL): ".
  [[nodiscard]] const std::optional<std::string>& failure() const noexcept { return failure_; }
  // The complete answer.
  [[nodiscard]] HttpResponse& response() noexcept { return response_; }
  // Its Location field, as it came; empty where it has none.
  [[nodiscard]] const std::string& location() const noexcept { return location_; }
  // The connection may carry another request after this complete answer.
  [[nodiscard]] bool reusable() const noexcept {
    return phase_ == Phase::Complete && keep_alive_ && !extra_bytes_;
  }

 private:
  enum class Phase {
    StatusLine,
    Headers,
    LengthBody,
    ChunkSize,
    ChunkData,
    ChunkEnd,
    Trailers,
    BodyToEnd,
    Complete,
    Broken
  };

  // Consumes one line from `bytes` into line_; true once the line is whole (its end removed).
  bool take_line(std::string_view& bytes);
  void on_status_line();
  void on_header_line();
  void on_head_end();
  void on_chunk_size_line();
  void keep_body(std::string_view bytes);
  void complete() { phase_ = Phase::Complete; }
  void fail(std::string text);
  void fail_reading(std::string_view detail);

  Phase phase_ = Phase::StatusLine;
  std::string line_;
  std::size_t head_bytes_ = 0;  // of the head, a chunk's line, or the trailers
  std::optional<std::string> failure_;
  HttpResponse response_;
  std::string location_;
  std::optional<std::uint64_t> content_length_;
  bool chunked_ = false;
  bool transfer_coded_ = false;  // a Transfer-Encoding came: it frames the body, not the length
  bool keep_alive_ = true;
  bool http_1_0_ = false;
  bool interim_ = false;
  bool extra_bytes_ = false;
  std::uint64_t remaining_ = 0;  // of the body or of the current chunk
};

}  // namespace wakemark::http
