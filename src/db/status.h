#pragma once
// Firebird's status vector turned into the db::Error the rest of the program
// sees: the user's text, whether the attachment is gone, and the bare form a
// record of events may keep. For the code of src/db that calls the client library.
#include "db/error.h"
#include "db/fbapi.h"

#include <string_view>

namespace db {

using Status = ISC_STATUS[ISC_STATUS_LENGTH];

// Throws the failure `status` describes; `sql` (when given) is appended to its
// text, `inCommit` marks a failed commit. Its bare form is remembered (db/redact.h).
[[noreturn]] void fail(const FbApi &api, const ISC_STATUS *status, std::string_view sql = {},
                       bool inCommit = false);

} // namespace db
