#pragma once
// Storing one patient record: insert with the deployment number, update with the
// mask's values, commit; all or nothing, and never two rows for one record.
#include "db/connection.h"
#include "session/exactlyonce.h"
#include "session/record.h"

#include <functional>
#include <string>

namespace patient {

inline constexpr char insertSql[] = "INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES (?) RETURNING ID";

// Stores `record` and returns its row's ID.
//
// When the attachment is lost, the connection attaches again and the record is
// stored again as a whole (the lost try committed nothing). When the commit
// itself was cut off, `record.pending` describes the row that may be stored;
// the next try (now, or in a later save of the same record) first ends the
// attachment that commit went through, then completes that row only when it is
// in this database and still holds exactly what the try wrote; otherwise it
// treats the record as not stored. A record or a pending row of another
// database throws OtherDatabase and touches nothing.
//
// `beforeCommit` learns the row that is about to be committed, so that a caller
// that keeps the record elsewhere can note it; an exception it throws cancels
// the try (rolled back). Any other failure rolls back what this try did and
// propagates.
std::string save(db::Connection &database, Record &record,
                 const std::function<void(const PendingRow &row)> &beforeCommit = {});

} // namespace patient
