/*
 * Renders login records as short text so that tests can compare whole histories as lists of
 * strings. describe_all pulls records one by one and passes each to the variant overload of
 * describe, which hands entries to the entry overload and turns errors and the end of input into
 * text itself.
 */
#include "support/describe_record.hpp"

namespace wakemark::testing {

using history::LoginEntryKind;

std::string kind_name(LoginEntryKind kind) {
  switch (kind) {
    case LoginEntryKind::Empty:
      return "Empty";
    case LoginEntryKind::RunLevel:
      return "RunLevel";
    case LoginEntryKind::Boot:
      return "Boot";
    case LoginEntryKind::NewTime:
      return "NewTime";
    case LoginEntryKind::OldTime:
      return "OldTime";
    case LoginEntryKind::InitProcess:
      return "InitProcess";
    case LoginEntryKind::LoginProcess:
      return "LoginProcess";
    case LoginEntryKind::UserProcess:
      return "UserProcess";
    case LoginEntryKind::DeadProcess:
      return "DeadProcess";
    case LoginEntryKind::Accounting:
      return "Accounting";
    case LoginEntryKind::Shutdown:
      return "Shutdown";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new one is not handled.
  return "?";
}

std::string describe(const history::LoginEntry& e) {
  std::string out = kind_name(e.kind);
  // These two kinds print their name alone, even if other fields are set.
  if (e.kind == LoginEntryKind::Empty || e.kind == LoginEntryKind::Accounting) {
    return out;
  }
  // The time is the clock's raw tick count, always printed; the fields after it appear only when
  // non-zero or non-empty.
  out += " t=" + std::to_string(e.time.time_since_epoch().count());
  if (e.pid != 0)
    out += " pid=" + std::to_string(e.pid);
  if (!e.line.empty())
    out += " line=" + std::string(e.line);
  if (!e.user.empty())
    out += " user=" + std::string(e.user);
  if (!e.host.empty())
    out += " host=" + std::string(e.host);
  if (!e.kernel_version.empty())
    out += " kernel=" + std::string(e.kernel_version);
  if (e.session != 0)
    out += " session=" + std::to_string(e.session);
  return out;
}

std::string describe(const history::RecordResult& result) {
  if (const auto* entry = std::get_if<history::LoginEntry>(&result)) {
    return describe(*entry);
  }
  if (const auto* error = std::get_if<history::RecordError>(&result)) {
    return "error: " + error->message();
  }
  return "EOF";
}

std::vector<std::string> describe_all(history::LoginHistory& history, std::size_t limit) {
  std::vector<std::string> results;
  for (;;) {
    const history::RecordResult result = history.next_record();
    results.push_back(describe(result));
    // An error does not end the loop, so records after a bad one are described too. The limit
    // stops a history that never reports its end.
    if (std::holds_alternative<history::EndOfInput>(result) || results.size() > limit) {
      return results;
    }
  }
}

}  // namespace wakemark::testing
