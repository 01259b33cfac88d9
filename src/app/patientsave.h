#pragma once
// Storing one patient record: insert with the deployment number, update with the
// mask's values, commit; all or nothing.
#include "db/connection.h"

#include <string>

namespace patient {

inline constexpr char insertSql[] = "INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES (?) RETURNING ID";

// Returns the new row's ID. When any step after the insert fails, the insert
// is rolled back and the failure propagates.
std::string save(db::Connection &database, const std::string &deploymentNumber,
                 const std::string &assignments);

} // namespace patient
