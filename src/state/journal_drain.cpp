#include "state/journal_internal.h"

#include "log/events.h"
#include "util/messages.h"
#include "util/steppoint.h"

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
            sqlite::Statement s(d, "SELECT number FROM patient WHERE station = '' AND stage IN ('to store', "
                                   "'row noted') AND (claim = '' OR claim = ? OR claim_until < ?) ORDER BY number");
            s.bind(1, life_).bind(2, now());
            std::int64_t number = 0;
            while (s.step()) {
                if (!skip.contains(s.integer(0))) {
                    number = s.integer(0);
                    break;
                }
            }
            s.reset();
            if (!number)
                return std::nullopt;
            sqlite::Statement c(d, "UPDATE patient SET claim = ?, claim_station = ?, claim_until = ?, "
                                   "version = version + 1 WHERE number = ?");
            c.bind(1, life_).bind(2, utf8(options_.station)).bind(3, now() + options_.leaseMs).bind(4, number).run();
            util::step("journal.claim");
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
                } catch (const sqlite::Error &) {
                    readable = false;
                }
            }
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
            sqlite::Statement s(d, "UPDATE patient SET claim = '', claim_until = 0, version = version + 1 "
                                   "WHERE number = ? AND version = ? AND claim = ?");
            s.bind(1, p.number).bind(2, p.version).bind(3, life_).run();
            util::step("journal.release");
        });
        ++p.version;
    } catch (const std::exception &e) {
        // Its lease runs out by itself.
        eventlog::journalFailed(util::msg::journalReleaseStep, e.what());
    }
}

void Journal::renew(const Patient &p)
{
    std::lock_guard lock(m_);
    try {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET claim_until = ? WHERE number = ? AND claim = ?");
            s.bind(1, now() + options_.leaseMs).bind(2, p.number).bind(3, life_).run();
        });
    } catch (const std::exception &) {
        // A lease that runs out lets another process take over: the patient's version keeps it once.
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
        return 0;
    }
}

int Journal::setAsideCount()
{
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM patient WHERE stage = 'set aside'");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return 0;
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
        return 0;
    }
}

int Journal::toDrain()
{
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT COUNT(*) FROM patient WHERE station = '' AND stage IN ('to store', "
                                  "'row noted')");
        s.step();
        return int(s.integer(0));
    } catch (const std::exception &) {
        return 0;
    }
}

} // namespace state
