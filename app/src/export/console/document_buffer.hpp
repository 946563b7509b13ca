#pragma once

// A growable output buffer with appends inlined at the call site: one compare and a copy per piece,
// no zero-filling, and its storage kept from document to document. A RoomWriter writes a run of
// pieces of known greatest size with no compare at all.
//   buffer.clear(); buffer += "{\"name\":"; ...; write(fd, buffer.view())
//   { RoomWriter w(buffer, 64); w.put("\"kind\":"); w.put('1'); }  // committed as w ends

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace wakemark::span_export {

class DocumentBuffer {
 public:
  void clear() noexcept { length_ = 0; }
  [[nodiscard]] std::string_view view() const noexcept { return {storage_.data(), length_}; }

  // Room for at least n more bytes at the returned position; commit() what was written.
  [[gnu::always_inline]] char* reserve(std::size_t n) {
    if (storage_.size() - length_ < n) [[unlikely]] {
      grow(n);
    }
    return storage_.data() + length_;
  }
  void commit(std::size_t n) noexcept { length_ += n; }

  [[gnu::always_inline]] DocumentBuffer& operator+=(std::string_view text) {
    std::memcpy(reserve(text.size()), text.data(), text.size());
    length_ += text.size();
    return *this;
  }
  [[gnu::always_inline]] DocumentBuffer& operator+=(char c) {
    *reserve(1) = c;
    ++length_;
    return *this;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    storage_.resize(std::max(storage_.size() * 2, length_ + n + 256));
  }

  std::string storage_;
  std::size_t length_ = 0;
};

// Writes through a plain pointer into room reserved at once, and commits what it wrote when it
// goes out of scope. The caller keeps within the room it asked for.
class RoomWriter {
 public:
  [[gnu::always_inline]] RoomWriter(DocumentBuffer& out, std::size_t room)
      : out_(out), start_(out.reserve(room)), at_(start_) {}
  RoomWriter(const RoomWriter&) = delete;
  RoomWriter& operator=(const RoomWriter&) = delete;
  [[gnu::always_inline]] ~RoomWriter() { out_.commit(static_cast<std::size_t>(at_ - start_)); }

  // A literal, copied as a known number of bytes.
  template <std::size_t N>
  [[gnu::always_inline]] void put(const char (&literal)[N]) noexcept {
    std::memcpy(at_, literal, N - 1);
    at_ += N - 1;
  }
  [[gnu::always_inline]] void put(char c) noexcept { *at_++ = c; }
  // The position to write at, for a writer that returns its end; `advance_to` that end.
  [[nodiscard]] char* at() const noexcept { return at_; }
  void advance_to(char* end) noexcept { at_ = end; }

 private:
  DocumentBuffer& out_;
  char* const start_;
  char* at_;
};

}  // namespace wakemark::span_export
