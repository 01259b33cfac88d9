#pragma once
// Storing one patient record: insert with the deployment number, update with the
// mask's values, commit; all or nothing, and never two rows for one record.
#include "db/connection.h"

#include <functional>
#include <string>

namespace patient {

inline constexpr char insertSql[] = "INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES (?) RETURNING ID";

struct Record {
    std::string deploymentNumber;
    std::string assignments; // the assignment list, as the mask built it
    // The row of an earlier try of this record whose commit was cut off with the
    // attachment: it may or may not be stored. Empty when there is none.
    std::string unresolvedId;
};

// Stores `record` and returns its row's ID. When the attachment is lost, the
// connection attaches again and the record is stored again as a whole (the lost
// try committed nothing). When the commit itself was cut off, the row is looked
// up by its ID after re-attaching and stored again only when it is not there;
// if that cannot be told yet, `record.unresolvedId` keeps the ID for the next
// try of the same record, which then completes that row instead of adding one.
// Any other failure rolls back what this try did and propagates.
// `beforeCommit`, when given, learns the row's ID before the commit, so that a
// caller that keeps the record elsewhere can note it (a failure cancels the try).
std::string save(db::Connection &database, Record &record,
                 const std::function<void(const std::string &id)> &beforeCommit = {});

// A record without an earlier try.
std::string save(db::Connection &database, const std::string &deploymentNumber,
                 const std::string &assignments);

} // namespace patient
