/*
 * Keeps the unfinished input of a station's mask as one draft row plus its fields in draft_value.
 * Writing replaces the current draft as a whole, and reading rebuilds it field by field. Setting
 * it aside only changes its state, after which neither reading nor writing touches it again.
 */
#include "state/journal_internal.h"

#include "util/messages.h"
#include "util/steppoint.h"

namespace state {

using detail::dropCurrentDraft;
using detail::Reader;
using detail::utf8;

// ---- the draft

void detail::dropCurrentDraft(sqlite::Database &d, const std::string &stationUtf8)
{
    // Opens no transaction of its own, so the deletion stands or falls with the caller's.
    sqlite::Statement s(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
    s.bind(1, stationUtf8).run();
}

std::optional<mask::Draft> Journal::draft()
{
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT number, fingerprint, saved_at FROM draft WHERE station = ? AND "
                                  "state = 'current'");
        s.bind(1, utf8(options_.station));
        if (!s.step())
            return std::nullopt;
        Reader r{s};
        const std::int64_t number = s.integer(0);
        mask::Draft d{r(1), r(2), {}};
        s.reset();
        sqlite::Statement v(db(), "SELECT field, value FROM draft_value WHERE draft = ? ORDER BY position");
        v.bind(1, number);
        Reader rv{v};
        while (v.step())
            d.values.emplace_back(rv(0), rv(1));
        // One unreadable column is enough. The draft is still returned, since nullopt would say
        // that there is none.
        if (!r.ok || !rv.ok)
            d.fingerprint.clear(); // does not read: taken for another mask's, set aside
        return d;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalReadStep);
    }
}

void Journal::writeDraft(const mask::Draft &draft, bool untouched)
{
    std::lock_guard lock(m_);
    guarded(util::msg::journalDraftStep, [&] {
        // With WAL, Normal does not sync at each commit: a power failure may cost the latest
        // draft, but does not damage the database.
        transact(Sync::Normal, [&](sqlite::Database &d) {
            const std::string station = utf8(options_.station);
            dropCurrentDraft(d, station);
            if (untouched) {
                // Kept patients have an empty station and must not count as the mask's. Without a
                // mask patient, the deletion above is all that happens.
                sqlite::Statement s(d, "SELECT 1 FROM patient WHERE station = ? AND station <> ''");
                s.bind(1, station);
                if (!s.step())
                    return;
            }
            sqlite::Statement ins(d, "INSERT INTO draft (station, state, fingerprint, saved_at) "
                                     "VALUES (?, 'current', ?, ?)");
            ins.bind(1, station).bind(2, utf8(draft.fingerprint)).bind(3, utf8(draft.savedAt)).run();
            // Taken before the fields go in, because each further insert changes the last rowid.
            const std::int64_t number = d.lastInsertRowid();
            sqlite::Statement v(d, "INSERT INTO draft_value (draft, position, field, value) VALUES (?, ?, ?, ?)");
            // Three fields get positions 0, 1 and 2, the order in which draft() reads them back.
            std::int64_t position = 0;
            for (const auto &[field, value] : draft.values)
                v.bind(1, number).bind(2, position++).bind(3, utf8(field)).bind(4, utf8(value)).run();
            util::step("journal.draft");
        });
    });
}

std::int64_t Journal::setDraftAside()
{
    std::lock_guard lock(m_);
    return guarded(util::msg::journalDraftStep, [&] {
        return transact(Sync::Full, [&](sqlite::Database &d) -> std::int64_t {
            sqlite::Statement s(d, "SELECT number FROM draft WHERE station = ? AND state = 'current'");
            s.bind(1, utf8(options_.station));
            // 0 tells the caller that there was no current draft.
            if (!s.step())
                return 0;
            const std::int64_t number = s.integer(0);
            s.reset();
            sqlite::Statement u(d, "UPDATE draft SET state = 'set aside' WHERE number = ?");
            u.bind(1, number).run();
            return number;
        });
    });
}

} // namespace state
