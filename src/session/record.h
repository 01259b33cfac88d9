#pragma once
// A patient record as data: the deployment it belongs to and, for every saved
// field, its column and its value; and the noted row an earlier try may have
// stored (state/journal.h).
#include "db/connection.h"
#include "state/journal.h"
#include "util/assignments.h"

#include <string>

namespace patient {

using util::FieldValue;
using util::Values;

struct Record {
    std::string deploymentNumber{};
    Values values{};
    // A row whose commit went out without an answer: completed when it is
    // stored (with these values), never added to.
    state::NotedRow noted{};
    // The database the patient belongs to (empty: the one attached).
    db::Identity database{};
    // Only find out whether the noted row is stored: nothing is written.
    bool checkOnly = false;
    // A correction of the noted row: it changes that row only while the row
    // holds what one of its tries wrote (the first: the values as loaded),
    // and never adds one.
    bool correction = false;
    // Values the deployment should hold once (the mask's unique="1"): a new
    // row is not inserted while another row of the deployment holds one of
    // them, unless `duplicateAllowed` (the clerk said so, or nobody can be asked).
    Values unique{};
    bool duplicateAllowed = false;
    // The columns that name a patient to the clerk (the mask's first two).
    std::vector<std::string> naming{};
    // Set by the save: the noted row was found stored (also when the values
    // could not be written into it afterwards).
    std::string foundStored{};
    // ... and the deployment that row is in.
    std::string foundIn{};
};

} // namespace patient
