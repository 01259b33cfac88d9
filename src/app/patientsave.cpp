#include "app/patientsave.h"

#include <utility>

namespace patient {

namespace {
bool rowExists(db::Connection &database, const std::string &id)
{
    return !database.query("SELECT 1 FROM PATIENTEN WHERE ID = ?", {id}).rows.empty();
}

void rollbackQuietly(db::Connection &database)
{
    try {
        database.rollbackRetaining();
    } catch (...) {
        // The original failure is the one worth showing.
    }
}

// One try: a new row (or the given one), its values, one commit. `committing`
// tells afterwards whether a failure came from the commit.
std::string store(db::Connection &database, const Record &record, std::string existingId,
                  std::string &id, bool &committing,
                  const std::function<void(const std::string &)> &beforeCommit)
{
    committing = false;
    id = std::move(existingId);
    if (id.empty()) {
        const db::ResultSet inserted = database.query(insertSql, {record.deploymentNumber});
        id = inserted.rows.empty() || inserted.rows[0].empty() ? std::string()
                                                               : inserted.rows[0][0].value_or("");
    } else {
        database.execute("UPDATE PATIENTEN SET EINSATZNUMMER = ? WHERE ID = ?",
                         {record.deploymentNumber, id}, db::Connection::Commit::No);
    }
    // The ID is a parameter: equality finds exactly the new row through its key.
    database.execute("UPDATE PATIENTEN SET " + record.assignments + " WHERE ID = ?", {id},
                     db::Connection::Commit::No);
    if (beforeCommit)
        beforeCommit(id);
    committing = true;
    database.commitRetaining();
    return id;
}

// The row an earlier, cut-off commit may have stored, if it is there.
std::string storedEarlier(db::Connection &database, Record &record)
{
    if (record.unresolvedId.empty())
        return {};
    if (rowExists(database, record.unresolvedId))
        return record.unresolvedId;
    record.unresolvedId.clear(); // that commit never happened
    return {};
}
} // namespace

std::string save(db::Connection &database, Record &record,
                 const std::function<void(const std::string &)> &beforeCommit)
{
    std::string existing = database.healing([&] { return storedEarlier(database, record); });
    for (int attempt = 1;; ++attempt) {
        std::string id;
        bool committing = false;
        try {
            std::string stored = store(database, record, existing, id, committing, beforeCommit);
            record.unresolvedId.clear();
            return stored;
        } catch (const db::Error &e) {
            if (committing && e.attachmentLost() && !id.empty())
                record.unresolvedId = id;
            if (!e.attachmentLost()) {
                rollbackQuietly(database);
                throw;
            }
            if (attempt == 2)
                throw;
        } catch (...) {
            rollbackQuietly(database);
            throw;
        }
        // The attachment is gone and its transaction with it: nothing of this try
        // is stored, unless the commit went through before the link broke.
        database.reattach();
        existing = storedEarlier(database, record);
    }
}

std::string save(db::Connection &database, const std::string &deploymentNumber,
                 const std::string &assignments)
{
    Record record{deploymentNumber, assignments, {}};
    return save(database, record);
}

} // namespace patient
