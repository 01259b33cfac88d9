#include "session/patientsave.h"

#include "util/assignments.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <utility>

namespace patient {

namespace {
void rollbackQuietly(db::Connection &database)
{
    try {
        database.rollbackRetaining();
    } catch (...) {
        // The original failure is the one worth showing.
    }
}

// What the row a correction meant holds now, in its columns: RowChanged (gone,
// or with those values).
[[noreturn]] void rowChanged(db::Connection &database, const Record &record)
{
    std::string columns;
    for (const util::FieldValue &v : record.values)
        columns += (columns.empty() ? "" : ", ") + v.column;
    const db::ResultSet rs =
        database.queryOnce("SELECT " + (columns.empty() ? std::string("ID") : columns) + " FROM PATIENTEN WHERE ID = ?",
                       {record.noted.id});
    if (rs.rows.empty())
        throw RowChanged(util::format(util::msg::correctionRowGone, record.noted.id), true, {});
    util::Values now;
    for (std::size_t i = 0; i < record.values.size() && i < rs.rows[0].size(); ++i)
        now.push_back({record.values[i].column, rs.rows[0][i].value_or("")});
    throw RowChanged(util::format(util::msg::correctionRowChanged, record.noted.id), false, std::move(now));
}

// A row of the deployment holding one of the record's unique values, looked
// up in the save's own transaction right before its insert: Duplicate.
void refuseDuplicate(db::Connection &database, const Record &record)
{
    if (record.duplicateAllowed)
        return;
    std::string naming;
    for (const std::string &c : record.naming)
        if (util::isPlainIdentifier(c))
            naming += ", " + c;
    for (const util::FieldValue &v : record.unique) {
        if (v.value.empty() || !util::isPlainIdentifier(v.column))
            continue;
        const db::ResultSet rs = database.query("SELECT FIRST 1 ID" + naming + " FROM PATIENTEN WHERE EINSATZNUMMER = ? AND " +
                                                    v.column + " = ? ORDER BY ID",
                                                {record.deploymentNumber, v.value});
        if (rs.rows.empty())
            continue;
        std::vector<std::string> names;
        for (std::size_t i = 1; i < rs.rows[0].size(); ++i)
            names.push_back(rs.rows[0][i].value_or(""));
        throw Duplicate(util::format(util::msg::duplicateFound, v.column, v.value), v, rs.rows[0][0].value_or(""),
                        std::move(names));
    }
}

// One try: a new row (or the given one), its values, one commit. `row` tells
// afterwards which row the try wrote, `committing` whether a failure came
// from the commit.
std::string store(db::Connection &database, const Record &record, const std::string &existingId,
                  state::NotedRow &row, bool &committing,
                  const std::function<void(const state::NotedRow &)> &beforeCommit)
{
    committing = false;
    // Built first: a value that cannot be stored ends the try before anything is written.
    const std::string assignments = util::assignmentList(record.values);
    std::string id = existingId;
    if (record.correction) {
        // Only while the row still holds what one of its tries wrote (the
        // values as loaded, or this correction itself): what another station
        // changed meanwhile is never overwritten.
        util::step("row.values");
        std::vector<db::Value> params{id};
        const std::string guard = holdsOneOf(record.noted.written, params);
        if (database.query("UPDATE PATIENTEN SET " + assignments + " WHERE ID = ?" + guard, params).affected != 1)
            rowChanged(database, record);
    } else if (id.empty()) {
        refuseDuplicate(database, record);
        util::step("row.insert");
        const db::ResultSet inserted = database.query(insertSql, {record.deploymentNumber});
        id = inserted.rows.empty() || inserted.rows[0].empty() ? std::string()
                                                               : inserted.rows[0][0].value_or("");
    } else {
        util::step("row.reuse");
        database.execute("UPDATE PATIENTEN SET EINSATZNUMMER = ? WHERE ID = ?", {record.deploymentNumber, id},
                         db::Connection::Commit::No);
    }
    if (!record.correction) {
        // The ID is a parameter: equality finds exactly the new row through its key.
        util::step("row.values");
        database.execute("UPDATE PATIENTEN SET " + assignments + " WHERE ID = ?", {id},
                         db::Connection::Commit::No);
    }
    // What the row holds once this commit lands; a row found stored may still
    // hold what an earlier try wrote, should this commit not land either.
    row = {id, database.attachment(), {}};
    if (!existingId.empty())
        row.written = record.noted.written;
    row.written.push_back({record.deploymentNumber, record.values});
    if (beforeCommit)
        beforeCommit(row);
    committing = true;
    util::step("row.commit");
    database.commitRetaining();
    util::step("row.committed");
    return id;
}

// The row an earlier, cut-off commit stored, if it is there.
std::string storedEarlier(db::Connection &database, Record &record)
{
    if (record.noted.empty())
        return {};
    if (record.correction) {
        // Its row is the one it was opened from, or none: never a new one.
        requireThisDatabase(database, record.database);
        try {
            fence(database, record.noted.attachment);
        } catch (const db::Error &e) {
            if (e.attachmentLost())
                throw;
        }
        std::vector<db::Value> params{record.noted.id};
        const std::string guard = holdsOneOf(record.noted.written, params);
        const db::ResultSet rs = database.queryOnce("SELECT COUNT(*) FROM PATIENTEN WHERE ID = ?" + guard, params);
        if (rs.rows.empty() || rs.rows[0].empty() || rs.rows[0][0].value_or("0") == "0")
            rowChanged(database, record);
        return record.noted.id;
    }
    if (const std::optional<std::string> in = storedIn(database, record.database, record.noted)) {
        record.foundStored = record.noted.id;
        record.foundIn = *in;
        return record.noted.id;
    }
    record.noted = {}; // that commit never happened (and now never will)
    return {};
}
} // namespace

std::string save(db::Connection &database, Record &record,
                 const std::function<void(const state::NotedRow &)> &beforeCommit)
{
    std::string existing = database.healing([&] {
        // A record kept for another database is never stored in this one.
        requireThisDatabase(database, record.database);
        return storedEarlier(database, record);
    });
    if (record.checkOnly)
        return existing;
    for (int attempt = 1;; ++attempt) {
        state::NotedRow row;
        bool committing = false;
        try {
            std::string stored = store(database, record, existing, row, committing, beforeCommit);
            record.noted = {};
            return stored;
        } catch (const db::Error &e) {
            if (committing && e.attachmentLost() && !row.empty())
                record.noted = row;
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

} // namespace patient
