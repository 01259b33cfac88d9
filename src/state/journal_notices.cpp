#include "state/journal_internal.h"

#include "log/events.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <algorithm>

namespace state {

using detail::Reader;
using detail::utf8;

// ---- notices

std::vector<Notice> Journal::claimNotices()
{
    std::lock_guard lock(m_);
    std::vector<Notice> out;
    // The notices this life holds or may take over (their claim's life ended),
    // oldest first; `foreign` says whether any is not yet this life's.
    auto read = [&](sqlite::Database &d, bool &foreign) {
        out.clear();
        foreign = false;
        sqlite::Statement s(d, "SELECT number, deployment, claim = ? FROM patient WHERE stage = 'notice owed' AND "
                               "(claim = '' OR claim = ? OR NOT life_alive(claim)) ORDER BY notice_order");
        s.bind(1, life_->name()).bind(2, life_->name());
        while (s.step()) {
            Reader r{s};
            Notice n{s.integer(0), r(1)};
            if (r.ok && !leftInMemory_.contains(n.patient)) {
                foreign = foreign || s.integer(2) == 0;
                out.push_back(std::move(n));
            }
        }
    };
    try {
        bool foreign = false;
        // A stored patient's notice is this life's already: then nothing is written.
        if (owed_.empty())
            read(db(), foreign);
        if (foreign || !owed_.empty()) {
            transact(Sync::Normal, [&](sqlite::Database &d) {
                read(d, foreign);
                sqlite::Statement c(d, "UPDATE patient SET claim = ?, claim_station = ?, claim_until = 0 "
                                       "WHERE number = ? AND claim <> ?");
                // Only claims of lives that ended are taken here: ended before
                // this commits, they are free for the next process as before.
                for (const Notice &n : out)
                    c.bind(1, life_->name()).bind(2, utf8(options_.station)).bind(3, n.patient).bind(4, life_->name()).run();
            });
        }
    } catch (const std::exception &e) {
        // Sent from what this process owes itself: what is on disk waits.
        out.clear();
    }
    for (const Owed &o : owed_)
        if (o.notice && !leftInMemory_.contains(o.notice->patient))
            out.push_back(*o.notice);
    return out;
}

void Journal::noticesLeftLocked(const std::vector<std::int64_t> &patients)
{
    sqlite::Database &d = db();
    sqlite::Statement s(d, "UPDATE patient SET stage = 'done', claim = '', claim_until = 0, version = version + 1, "
                           "changed_ms = ? WHERE number = ? AND stage = 'notice owed'");
    // Done: what remains is its number, deployment and row (the values went to the database).
    sqlite::Statement values(d, "DELETE FROM patient_value WHERE patient = ?");
    sqlite::Statement tries(d, "DELETE FROM noted_try WHERE patient = ?");
    for (std::int64_t n : patients) {
        s.bind(1, now()).bind(2, n).run();
        if (d.changes() == 1) {
            values.bind(1, n).run();
            tries.bind(1, n).run();
        }
    }
}

void Journal::noticesLeft(const std::vector<std::int64_t> &patients)
{
    std::lock_guard lock(m_);
    std::vector<std::int64_t> onDisk;
    for (std::int64_t n : patients) {
        const bool inMemory = std::any_of(owed_.begin(), owed_.end(),
                                          [n](const Owed &o) { return o.notice && o.notice->patient == n; });
        if (inMemory) {
            leftInMemory_.insert(n);
            owe(nullptr, [this, n] { noticesLeftLocked({n}); }, std::nullopt, {n});
        } else {
            onDisk.push_back(n);
        }
    }
    if (onDisk.empty())
        return;
    try {
        // Synced: a notice that reached the server is never owed again after a
        // power cut, however long the station stays quiet afterwards.
        transact(Sync::Full, [&](sqlite::Database &) {
            noticesLeftLocked(onDisk);
            util::step("journal.notices.left");
        });
    } catch (const std::exception &e) {
        eventlog::journalFailed(util::msg::journalNoticeStep, e.what());
        for (std::int64_t n : onDisk)
            leftInMemory_.insert(n);
        owe(&e, [this, onDisk] { noticesLeftLocked(onDisk); }, std::nullopt, onDisk);
    }
}

int Journal::noticesOwed()
{
    std::lock_guard lock(m_);
    int n = 0;
    for (const Owed &o : owed_)
        if (o.notice && !leftInMemory_.contains(o.notice->patient))
            ++n;
    try {
        sqlite::Statement s(db(), "SELECT number FROM patient WHERE stage = 'notice owed'");
        while (s.step())
            if (!leftInMemory_.contains(s.integer(0)))
                ++n;
    } catch (const std::exception &) {
        return unknown;
    }
    return n;
}

} // namespace state
