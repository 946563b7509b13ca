/*
 * Runs a table of base and reference pairs through resolve_uri_reference, with an empty optional
 * as the answer for a reference that must be refused.
 */
#include "http/uri.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace wakemark::http {
namespace {

TEST(Uri, RedirectTargetsResolveAgainstTheRequest) {
  struct Case {
    const char* base;
    const char* reference;
    std::optional<std::string> resolved;
  };
  // A relative "other" replaces only what follows the base path's last slash, while "?q" keeps the
  // path and the user part.
  const Case cases[] = {
      {"http://c:4318/v1/traces", "/moved/v1/traces", "http://c:4318/moved/v1/traces"},
      {"http://c:4318/a/v1/traces", "other", "http://c:4318/a/v1/other"},
      {"http://c:4318/v1/traces", "http://d/x", "http://d/x"},
      {"http://u:p@c/v1/traces", "?q", "http://u:p@c/v1/traces?q"},
      {"http://c/v1/traces", "http://\xc3\xa4/x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolve_uri_reference(c.base, c.reference), c.resolved);
  }
}

}  // namespace
}  // namespace wakemark::http
