#pragma once
// A failure reported by the database, as the rest of the program sees it.
#include "util/errors.h"

#include <string>

namespace db {

// Its text is the one the user sees; the flags tell the connection and the
// save how to recover.
class Error : public util::Error {
public:
    Error(const std::string &message, bool attachmentLost, bool duringCommit = false, long code = 0)
        : util::Error(message), lost_(attachmentLost), commit_(duringCommit), code_(code)
    {
    }
    // The attachment is gone or could not be made (network, shutdown): the
    // statement may succeed on a new attachment. Otherwise the statement itself failed.
    bool attachmentLost() const { return lost_; }
    // The failure came from a commit: whether the work was stored is unknown.
    bool duringCommit() const { return commit_; }
    // Firebird's first error code (isc_...), 0 when there is none.
    long code() const { return code_; }

private:
    bool lost_, commit_;
    long code_;
};

// Whether a Firebird status code says that the attachment is gone or cannot be made.
bool isAttachmentLost(long code);

} // namespace db
