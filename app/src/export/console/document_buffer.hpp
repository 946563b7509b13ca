#pragma once

// A growable output buffer with appends inlined at the call site: one compare and a copy per piece, no
// zero-filling, and its storage kept from document to document.
//   buffer.clear(); buffer += "{\"name\":"; ...; write(fd, buffer.view())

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

}  // namespace wakemark::span_export
