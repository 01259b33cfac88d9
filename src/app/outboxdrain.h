#pragma once
// Storing the patients that wait in the outbox: oldest first, each exactly like a
// save, its notice after it, its file removed last.
#include "db/connection.h"
#include "state/outbox.h"

#include <functional>
#include <string>

namespace patient {

struct DrainReport {
    int stored = 0;
    bool unreachable = false; // stopped because the database cannot be reached
    QString failedFile;       // stopped at this record, which stays
    std::string failure;      // and this is why (the database's own error)
};

// Stores the waiting records of `outbox` in `database`, oldest first. After a
// record is committed `stored` gets its deployment number (to send the notice),
// then its file is removed. The row's ID is noted in the file before the commit,
// so that a record whose commit may have gone through is never stored twice, not
// even after a crash. Stops at the first record that fails.
DrainReport drainoutbox(db::Connection &database, state::Outbox &outbox,
                        const std::function<void(const std::string &number)> &stored);

} // namespace patient
