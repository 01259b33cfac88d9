#pragma once
// The patients of one deployment as the list shows them: each row's ID and
// the mask's bound columns, newest first. The column names come from the mask
// the client runs with (the only trusted source of names), and only when they
// are plain names; the deployment number is a parameter.
#include "db/resultset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct PatientRows {
    std::string deploymentNumber;
    std::vector<std::string> columns; // "ID" first, then the mask's, as asked
    std::vector<db::Row> rows;
    std::int64_t readAtMs = 0;        // the wall clock when they were read
};

// The statement that reads them; throws util::Error for a column that is not
// a plain name (nothing is read then).
std::string patientListSql(const std::vector<std::string> &maskColumns);
// One row by its ID (a parameter), for a correction: its ID, the mask's
// columns and its deployment number last.
std::string patientRowSql(const std::vector<std::string> &maskColumns);

} // namespace session
