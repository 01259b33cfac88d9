/*
 * Hands out the kept patients one at a time to be stored or checked, and counts what is left.
 * Claiming writes this process's life name into the patient's row and raises its version;
 * releasing takes the name out again, provided that version and claim still match. A released
 * patient is eligible again at once, so a caller moves past it by naming it in the skip set. The
 * counts ignore claims, so a patient being stored right now is still included.
 */
#include "state/journal_internal.h"

#include "log/events.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <sqlite3.h>

namespace state {

using detail::patientColumns;
using detail::readRow;
using detail::utf8;

// ---- the drain

std::optional<Patient> Journal::claimNext(const std::set<std::int64_t> &skip)
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalClaimStep, [&] {
        return transact(Sync::Normal, [&](sqlite::Database &d) -> std::optional<Patient> {
            // This process's own claims match too: a patient it claimed and did not release comes
            // up again unless skip holds it. A claim whose process has died is simply taken over.
            sqlite::Statement s(d, "SELECT number FROM patient WHERE station = '' AND stage IN ('to store', "
                                   "'row noted') AND (claim = '' OR claim = ? OR NOT life_alive(claim)) "
                                   "ORDER BY number");
            s.bind(1, life_->name());
            std::int64_t number = 0;
            // With 3, 5 and 8 eligible and 3 in skip, this settles on 5; number stays 0 when
            // nothing is left.
            while (s.step()) {
                if (!skip.contains(s.integer(0))) {
                    number = s.integer(0);
                    break;
                }
            }
            s.reset();
            if (!number)
                return std::nullopt;
            // No version is compared here, because the SELECT above runs in the same transaction
            // and no other process can change the row in between. Raising it makes copies read
            // earlier fail their own comparison.
            sqlite::Statement c(d, "UPDATE patient SET claim = ?, claim_station = ?, claim_until = 0, "
                                   "version = version + 1 WHERE number = ?");
            c.bind(1, life_->name()).bind(2, utf8(options_.station)).bind(3, number).run();
            util::step("journal.claim");
            // Read after the update, so that p carries the raised version: if 4 became 5, a
            // release with 4 would match no row.
            sqlite::Statement r(d, std::string("SELECT ") + patientColumns + " FROM patient WHERE number = ?");
            r.bind(1, number);
            r.step();
            bool readable = true;
            Patient p = readRow(r, readable);
            r.reset();
            if (readable) {
                try {
                    readValues(p);
                    readWritten(p);
                } catch (const sqlite::Error &e) {
                    if (e.code() != SQLITE_MISMATCH)
                        throw; // the disk failed, not the patient: said as what it is
                    readable = false;
                }
            }
            // Changes only the returned copy. The row keeps its stage and is now claimed, so the
            // caller has to look at p.stage before storing.
            if (!readable) {
                // Edited from outside into something that does not read: never stored.
                p.values.clear();
                p.reason = util::msg::recordUnreadable;
                p.stage = Stage::SetAside;
            }
            return p;
        });
    });
}

void Journal::release(Patient &p)
{
    std::lock_guard lock(m_);
    try {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            // If another process took the patient over meanwhile, no row matches and its claim
            // stays.
            sqlite::Statement s(d, "UPDATE patient SET claim = '', claim_until = 0, version = version + 1 "
                                   "WHERE number = ? AND version = ? AND claim = ?");
            s.bind(1, p.number).bind(2, p.version).bind(3, life_->name()).run();
            util::step("journal.release");
        });
        // Follows the version + 1 of the UPDATE; a transaction that threw leaves p as it was.
        ++p.version;
    } catch (const std::exception &e) {
        // It ends with this process.
        eventlog::journalFailed(util::msg::journalReleaseStep, e.what());
    }
}

int Journal::waiting()
{
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM patient WHERE station = '' AND stage IN ('to store', "
                                  "'row noted') AND discarded = 0");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return unknown; // never taken for "none"
    }
}

int Journal::setAsideCount()
{
    std::lock_guard lock(m_);
    try {
        // Counts the whole journal, whichever station a patient came from.
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM patient WHERE stage = 'set aside'");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return unknown; // never taken for "none"
    }
}

int Journal::setAsideDrafts()
{
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM draft WHERE state = 'set aside'");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return unknown; // never taken for "none"
    }
}

int Journal::toDrain()
{
    std::lock_guard lock(m_);
    try {
        // Includes discarded patients, whose noted row still has to be checked: with three kept,
        // one of them discarded, this gives 3 and waiting() gives 2.
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM patient WHERE station = '' AND stage IN ('to store', "
                                  "'row noted')");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return unknown; // never taken for "none"
    }
}

} // namespace state
