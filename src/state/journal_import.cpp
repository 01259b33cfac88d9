/*
 * Takes the contents of files into the journal: a patient, a draft, or only a note that the file
 * was dealt with. Each import holds the lock and runs in one fully synced transaction that looks
 * the file up in `imported`, writes the rows and then notes the file. Rows and note so commit
 * together or not at all, and a file already noted gives false and adds nothing.
 */
#include "state/journal_internal.h"

#include "util/messages.h"
#include "util/steppoint.h"

namespace state {

using detail::utf8;

// ---- carrying over files of an earlier version

namespace {
// Inside the import's own transaction: another process (a second station on
// the folder) may have taken the same file in since this one looked.
bool importedAlready(sqlite::Database &d, const std::string &file, const std::string &digest)
{
    // Name and digest must both match: a file of the same name with another digest counts as new.
    sqlite::Statement s(d, "SELECT 1 FROM imported WHERE file = ? AND digest = ?");
    s.bind(1, utf8(file)).bind(2, digest);
    return s.step();
}

// A file taken twice would be a conflict of the check above: an error, never ignored.
void noteImport(sqlite::Database &d, const std::string &file, const std::string &digest, const char *what,
                std::int64_t at)
{
    sqlite::Statement s(d, "INSERT INTO imported (file, digest, what, at_ms) VALUES (?, ?, ?, ?)");
    s.bind(1, utf8(file)).bind(2, digest).bind(3, what).bind(4, at).run();
}
} // namespace

bool Journal::imported(const std::string &file, const std::string &digest)
{
    std::lock_guard lock(m_);
    try {
        return importedAlready(db(), file, digest);
    } catch (const std::exception &e) {
        // Always throws a JournalError, so no path ends here without a result.
        fail(e, util::msg::journalReadStep);
    }
}

// Changes `p` in place: its station may be emptied, and its number and version hold only once this
// has returned true.
bool Journal::importPatient(Patient &p, const std::string &file, const std::string &digest)
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalImportStep, [&] {
        return transact(Sync::Full, [&](sqlite::Database &d) {
            if (importedAlready(d, file, digest))
                return false;
            if (!p.station.empty()) {
                sqlite::Statement taken(d, "SELECT 1 FROM patient WHERE station = ? AND station <> ''");
                taken.bind(1, utf8(p.station));
                if (taken.step())
                    p.station.clear(); // the mask has a patient already: this one waits
            }
            // `?1` reads the stage again, and the plain `?` after it go on from the highest number
            // so far, so reason is 11 and changed_ms 12. An owed notice goes to the end of the
            // queue: after a highest order of 7 it gets 8, in an empty table 1. For any other
            // stage the CASE gives NULL.
            sqlite::Statement s(d, "INSERT INTO patient (stage, station, deployment, saved_at, db_connection, "
                                   "db_created, db_name, row_id, attachment_id, attachment_since, notice_order, "
                                   "reason, changed_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                   "CASE WHEN ?1 = 'notice owed' THEN (SELECT COALESCE(MAX(notice_order), 0) + 1 "
                                   "FROM patient) END, ?, ?)");
            s.bind(1, stageName(p.stage)).bind(2, utf8(p.station)).bind(3, utf8(p.deploymentNumber));
            s.bind(4, utf8(p.savedAt)).bind(5, utf8(p.database.connection)).bind(6, utf8(p.database.created));
            s.bind(7, utf8(p.database.name)).bind(8, utf8(p.row.id)).bind(9, utf8(p.row.attachment.id));
            s.bind(10, utf8(p.row.attachment.since)).bind(11, utf8(p.reason)).bind(12, now()).run();
            // Read before the values and tries are written: they are filed under this number, and
            // further inserts would move the last rowid on.
            p.number = d.lastInsertRowid();
            p.version = 1;
            writeValues(p.number, p.values);
            writeWritten(p.number, p.row.written);
            noteImport(d, file, digest, stageName(p.stage), now());
            util::step("journal.import");
            return true;
        });
    });
}

bool Journal::importDraft(const mask::Draft &draft, const std::string &file, const std::string &digest)
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalImportStep, [&] {
        return transact(Sync::Full, [&](sqlite::Database &d) {
            if (importedAlready(d, file, digest))
                return false;
            const std::string station = utf8(options_.station);
            sqlite::Statement has(d, "SELECT 1 FROM draft WHERE station = ? AND state = 'current'");
            has.bind(1, station);
            // A current draft already there keeps its place; the imported one is then stored as
            // "set aside", so a station never gets a second current one from here.
            const bool current = !has.step();
            has.reset();
            sqlite::Statement ins(d, "INSERT INTO draft (station, state, fingerprint, saved_at) VALUES (?, ?, ?, ?)");
            ins.bind(1, station).bind(2, current ? "current" : "set aside").bind(3, utf8(draft.fingerprint));
            ins.bind(4, utf8(draft.savedAt)).run();
            const std::int64_t number = d.lastInsertRowid();
            sqlite::Statement v(d, "INSERT INTO draft_value (draft, position, field, value) VALUES (?, ?, ?, ?)");
            // Counts 0, 1, 2 in the order of the draft's values, which reading by position brings
            // back.
            std::int64_t position = 0;
            for (const auto &[field, value] : draft.values)
                v.bind(1, number).bind(2, position++).bind(3, utf8(field)).bind(4, utf8(value)).run();
            noteImport(d, file, digest, "draft", now());
            util::step("journal.import");
            return true;
        });
    });
}

bool Journal::importNothing(const std::string &file, const std::string &digest)
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalImportStep, [&] {
        return transact(Sync::Full, [&](sqlite::Database &d) {
            if (importedAlready(d, file, digest))
                return false;
            // Without this row `imported` would go on answering false for a file that had nothing
            // to take in.
            noteImport(d, file, digest, "nothing", now());
            return true;
        });
    });
}

} // namespace state
