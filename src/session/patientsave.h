#pragma once
// Storing one patient record: insert with the deployment number, update with the
// mask's values, commit; all or nothing, and never two rows for one patient.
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
// itself was cut off, `record.noted` is the row that may be stored; the next
// try (now, or in a later save of the same patient) first ends the attachment
// that commit went through, then completes that row with the record's values
// when it is in this database; a new row is inserted only when it provably is
// not. A record or a noted row of another database throws OtherDatabase and
// touches nothing. With `record.checkOnly` nothing is written: the noted row's
// ID when it is stored, empty when it provably is not.
//
// `beforeCommit` learns the row that is about to be committed, so that the
// journal notes it; an exception it throws cancels the try (rolled back). Any
// other failure rolls back what this try did and propagates.
std::string save(db::Connection &database, Record &record,
                 const std::function<void(const state::NotedRow &row)> &beforeCommit = {});

} // namespace patient
