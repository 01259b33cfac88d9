#include "state/journal_internal.h"

#include "util/messages.h"

#include <sqlite3.h>

namespace state {

using detail::patientColumns;
using detail::readRow;

// ---- what an administrator sees and does

std::vector<Patient> Journal::patients(bool withDone)
{
    std::lock_guard lock(m_);
    std::vector<Patient> out;
    try {
        sqlite::Statement s(db(), std::string("SELECT ") + patientColumns + " FROM patient" +
                                      (withDone ? "" : " WHERE stage <> 'done'") + " ORDER BY number");
        while (s.step()) {
            bool readable = true;
            Patient p = readRow(s, readable);
            try {
                if (readable) {
                    readValues(p);
                    readWritten(p);
                }
            } catch (const sqlite::Error &e) {
                if (e.code() != SQLITE_MISMATCH)
                    throw; // the disk failed, not the patient: said as what it is
                readable = false;
            }
            if (!readable)
                p.reason = util::msg::recordUnreadable;
            out.push_back(std::move(p));
        }
    } catch (const std::exception &e) {
        fail(e, util::msg::journalReadStep);
    }
    return out;
}

bool Journal::releaseSetAside(std::int64_t number)
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalAsideStep, [&] {
        return transact(Sync::Full, [&](sqlite::Database &d) {
            // One that belongs to no known database goes into the one the
            // client attaches next: the administrator decided so.
            sqlite::Statement s(d, "UPDATE patient SET stage = CASE WHEN row_id = '' THEN 'to store' ELSE "
                                   "'row noted' END, reason = '', any_database = (db_created = ''), "
                                   "version = version + 1, changed_ms = ? WHERE number = ? AND stage = 'set aside'");
            s.bind(1, now()).bind(2, number).run();
            return d.changes() == 1;
        });
    });
}

} // namespace state
