#pragma once

// Decodes one login record into a LoginEntry, or a RecordError saying why it cannot.
// A pure function of the 384 bytes: never partial, never throws for any content. The entry's
// texts view those bytes.
//   auto result = decode_login_record(bytes);
//   if (auto* error = std::get_if<RecordError>(&result)) add_event(error->message());

#include <optional>
#include <variant>

#include "history/login_entry.hpp"
#include "history/record_error.hpp"
#include "history/record_layout.hpp"

namespace wakemark::history {

using DecodeResult = std::variant<LoginEntry, RecordError>;

[[nodiscard]] DecodeResult decode_login_record(RecordBytes record);

// The same decoding into an entry the caller provides (the reader's, which it decodes every
// record into): every field is rewritten. The texts view `record`. On error
// its content is unspecified, and `error` says why. True when the record decodes (`error` is then
// left as it was): the common path returns no error object to build and clear.
[[nodiscard]] bool decode_login_record_into(RecordBytes record, LoginEntry& entry,
                                            std::optional<RecordError>& error);

}  // namespace wakemark::history
