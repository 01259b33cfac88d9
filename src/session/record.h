#pragma once
// A patient record as data: the deployment it belongs to and, for every saved
// field, its column and its value; and the row an earlier try may have left.
#include "db/connection.h"
#include "util/assignments.h"

#include <string>

namespace patient {

using util::FieldValue;
using util::Values;

// A row that an earlier try may have stored: its commit went out but its
// answer never came. It names the database and the attachment it was written
// through, and what that try wrote, so that it is completed only where it is
// and only while it is still that patient's row.
struct PendingRow {
    std::string id;
    db::Identity database;
    db::Attachment attachment;
    std::string deploymentNumber;
    Values values;
    bool empty() const { return id.empty(); }
    bool operator==(const PendingRow &) const = default;
};

struct Record {
    std::string deploymentNumber;
    Values values;
    PendingRow pending;
    // The database a kept record belongs to (empty: the one attached, as for
    // the window's own save and for records of earlier versions).
    db::Identity database;
};

} // namespace patient
