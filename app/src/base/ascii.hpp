/*
 * Trims and compares short texts byte by byte through the C character functions. Each byte is cast
 * to unsigned char first, because those functions are undefined for negative values other than
 * EOF. Only to_lower_ascii allocates; trim_blanks returns a view into the caller's text, which
 * must outlive it.
 */
#pragma once

// ASCII text helpers for protocol texts (header names, schemes, status lines), where case and
// blanks are compared as bytes, whatever the locale.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace wakemark {

[[nodiscard]] inline std::string_view trim_blanks(std::string_view text) noexcept {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

[[nodiscard]] inline bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  // The sizes must be compared first: this form of std::equal reads as many bytes from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

[[nodiscard]] inline bool starts_with_ignoring_case(std::string_view text,
                                                    std::string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

[[nodiscard]] inline std::string to_lower_ascii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace wakemark
