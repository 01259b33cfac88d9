#include "state/journal_internal.h"

#include "log/events.h"
#include "state/localdisk.h"
#include "state/privatefile.h"
#include "util/messages.h"
#include "util/wallclock.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <sqlite3.h>

namespace state {

using detail::patientColumns;
using detail::readRow;
using detail::utf8;

namespace {
// What of a patient of the damaged file read, and whether all of it did.
struct Found {
    Patient p;
    std::int64_t noticeOrder = 0;
    bool whole = true;
};

// One patient's row, values and tries; nothing when its row does not read.
std::optional<Found> readOne(sqlite::Database &src, sqlite::Statement &s)
{
    bool readable = true;
    Found f{readRow(s, readable), s.isNull(16) ? 0 : s.integer(16), readable};
    if (f.p.stage == Stage::Done)
        return f;
    try {
        detail::readValues(src, f.p);
        detail::readWritten(src, f.p);
    } catch (const std::exception &) {
        // An owed notice needs its row and deployment alone (its values went
        // with "stored"); anyone else is not certain without them.
        f.whole = f.whole && f.p.stage == Stage::NoticeOwed;
    }
    return f;
}

// Every patient that reads, by its number: a scan, and where the scan breaks
// off, each number up to the highest the file handed out.
std::vector<Found> readDamaged(sqlite::Database &src, int &unreadable, std::string &failure)
{
    std::vector<Found> out;
    // A file of an earlier layout knows no corrections.
    std::string columns = patientColumns;
    try {
        sqlite::Statement probe(src, "SELECT correction FROM patient LIMIT 0");
    } catch (const std::exception &) {
        columns.replace(columns.rfind("correction"), std::string("correction").size(), "0");
    }
    const std::string select = "SELECT " + columns + ", notice_order FROM patient";
    std::int64_t last = 0;
    try {
        sqlite::Statement s(src, select + " ORDER BY number");
        while (s.step()) {
            last = s.integer(0);
            if (std::optional<Found> f = readOne(src, s))
                out.push_back(std::move(*f));
        }
        return out;
    } catch (const std::exception &e) {
        failure = e.what();
    }
    std::int64_t highest = 0;
    try {
        sqlite::Statement seq(src, "SELECT seq FROM sqlite_sequence WHERE name = 'patient'");
        if (seq.step())
            highest = seq.integer(0);
    } catch (const std::exception &) {
    }
    // Bounded: a damaged counter must not make this run for ever.
    highest = std::min(highest, last + 100000);
    sqlite::Statement one(src, select + " WHERE number = ?");
    for (std::int64_t n = last + 1; n <= highest; ++n) {
        try {
            one.bind(1, n);
            if (one.step()) {
                if (std::optional<Found> f = readOne(src, one))
                    out.push_back(std::move(*f));
            }
            one.reset();
        } catch (const std::exception &) {
            one.reset();
            ++unreadable;
        }
    }
    return out;
}

void insertFound(sqlite::Database &d, const Found &f, std::int64_t noticeOrder, const std::string &reason)
{
    const Patient &p = f.p;
    const Stage stage = f.whole || p.stage == Stage::Done ? p.stage : Stage::SetAside;
    sqlite::Statement s(d, "INSERT INTO patient (number, version, stage, station, discarded, any_database, deployment, "
                           "saved_at, db_connection, db_created, db_name, row_id, attachment_id, attachment_since, "
                           "notice_order, reason, changed_ms, correction) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, p.number).bind(2, p.version + 1).bind(3, stageName(stage));
    s.bind(4, utf8(stage == Stage::SetAside ? std::string() : p.station)).bind(5, std::int64_t(p.discarded));
    s.bind(6, std::int64_t(p.anyDatabase)).bind(7, utf8(p.deploymentNumber)).bind(8, utf8(p.savedAt));
    s.bind(9, utf8(p.database.connection)).bind(10, utf8(p.database.created)).bind(11, utf8(p.database.name));
    s.bind(12, utf8(p.row.id)).bind(13, utf8(p.row.attachment.id)).bind(14, utf8(p.row.attachment.since));
    if (stage == Stage::NoticeOwed)
        s.bind(15, noticeOrder);
    else
        s.bindNull(15);
    s.bind(16, utf8(f.whole ? p.reason : reason)).bind(17, util::wallClockMs());
    s.bind(18, std::int64_t(p.correction)).run();
    detail::writeValues(d, p.number, p.values);
    detail::writeWritten(d, p.number, p.row.written);
}

// The drafts that read, as they were (current or set aside).
void copyDrafts(sqlite::Database &src, sqlite::Database &d)
{
    sqlite::Statement s(src, "SELECT number, station, state, fingerprint, saved_at FROM draft ORDER BY number");
    while (s.step()) {
        sqlite::Statement has(d, "SELECT 1 FROM draft WHERE station = ? AND state = 'current'");
        has.bind(1, s.text(1));
        const bool current = s.text(2) == "current" && !has.step();
        sqlite::Statement ins(d, "INSERT INTO draft (station, state, fingerprint, saved_at) VALUES (?, ?, ?, ?)");
        ins.bind(1, s.text(1)).bind(2, current ? "current" : "set aside").bind(3, s.text(3)).bind(4, s.text(4)).run();
        const std::int64_t number = d.lastInsertRowid();
        sqlite::Statement v(src, "SELECT position, field, value FROM draft_value WHERE draft = ? ORDER BY position");
        v.bind(1, s.integer(0));
        sqlite::Statement put(d, "INSERT INTO draft_value (draft, position, field, value) VALUES (?, ?, ?, ?)");
        while (v.step())
            put.bind(1, number).bind(2, v.integer(0)).bind(3, v.text(1)).bind(4, v.text(2)).run();
    }
}
} // namespace

Salvage Journal::salvageFrom(const QString &damaged)
{
    Salvage out;
    out.file = ui::fromQ(QFileInfo(damaged).fileName());
    out.atMs = now();
    std::vector<Found> found;
    std::unique_ptr<sqlite::Database> src;
    try {
        // Opened for writing so that SQLite can replay its log; nothing is written into it.
        src = std::make_unique<sqlite::Database>(damaged.toUtf8().toStdString(), sqlite::Database::Mode::ReadWrite);
        found = readDamaged(*src, out.unreadable, out.failure);
    } catch (const std::exception &e) {
        out.failure = e.what();
    }
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.noticeOrder < b.noticeOrder; });
    const std::string reason = util::format(util::msg::salvagedUncertain, out.file);
    transact(Sync::Full, [&](sqlite::Database &d) {
        sqlite::Statement next(d, "SELECT COALESCE(MAX(notice_order), 0) FROM patient");
        next.step();
        std::int64_t order = next.integer(0);
        next.reset();
        for (const Found &f : found) {
            sqlite::Statement taken(d, "SELECT 1 FROM patient WHERE number = ?");
            taken.bind(1, f.p.number);
            if (taken.step())
                continue; // salvaged already, or written since
            // A done one comes too: an older copy of it (a journal set aside
            // before) never takes its place.
            insertFound(d, f, f.p.stage == Stage::NoticeOwed && f.whole ? ++order : 0, reason);
            if (f.p.stage == Stage::Done)
                continue;
            if (!f.whole || f.p.stage == Stage::SetAside)
                ++out.aside;
            else if (f.p.stage == Stage::NoticeOwed)
                ++out.notices;
            else
                ++out.patients;
            if (f.whole && !f.p.row.empty() && f.p.stage != Stage::NoticeOwed && f.p.stage != Stage::SetAside)
                ++out.noted;
        }
        if (src) {
            try {
                copyDrafts(*src, d);
            } catch (const std::exception &) {
                // A draft is what was typed, not a patient: what did not read stays in the file.
            }
            // What it knew: the journals it had salvaged (never salvaged again)
            // and the files of 1.1.0 it had taken in.
            for (const char *sql : {"SELECT file, at_ms, patients, notices, noted, aside, unreadable, failure FROM salvaged",
                                    "SELECT file, digest, what, at_ms FROM imported"}) {
                try {
                    sqlite::Statement r(*src, sql);
                    const bool salvage = std::string_view(sql).find("salvaged") != std::string_view::npos;
                    sqlite::Statement w(d, salvage ? "INSERT INTO salvaged SELECT ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS "
                                                     "(SELECT 1 FROM salvaged WHERE file = ?1)"
                                                   : "INSERT INTO imported SELECT ?, ?, ?, ? WHERE NOT EXISTS "
                                                     "(SELECT 1 FROM imported WHERE file = ?1 AND digest = ?2)");
                    while (r.step()) {
                        for (int c = 0; c < (salvage ? 8 : 4); ++c)
                            w.bind(c + 1, r.text(c));
                        w.run();
                    }
                } catch (const std::exception &) {
                    // A table an older layout lacks, or that does not read.
                }
            }
        }
        sqlite::Statement s(d, "INSERT INTO salvaged (file, at_ms, patients, notices, noted, aside, unreadable, failure) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, utf8(out.file)).bind(2, out.atMs).bind(3, std::int64_t(out.patients));
        s.bind(4, std::int64_t(out.notices)).bind(5, std::int64_t(out.noted)).bind(6, std::int64_t(out.aside));
        s.bind(7, std::int64_t(out.unreadable)).bind(8, utf8(out.failure)).run();
    });
    eventlog::journalSalvaged(damaged, out.patients, out.notices, out.aside, out.unreadable);
    return out;
}

// Set-aside journals beside this one that were not salvaged yet (the process
// that set one aside ended before its salvage committed): each is salvaged once.
void Journal::salvagePending()
{
    const QFileInfo info(file_);
    const QStringList aside = info.dir().entryList({info.completeBaseName() + QStringLiteral("-*.beschaedigt.sqlite")},
                                                   QDir::Files, QDir::Name);
    std::vector<QString> pending;
    for (const QString &name : aside) {
        sqlite::Statement s(*db_, "SELECT 1 FROM salvaged WHERE file = ?");
        s.bind(1, utf8(ui::fromQ(name)));
        if (!s.step())
            pending.push_back(name);
    }
    // A journal set aside after another one holds that one's patients
    // already (it salvaged them): only the newest of such a chain is salvaged,
    // whatever the clock said when each was named.
    std::set<std::string> within;
    for (const QString &name : pending) {
        try {
            sqlite::Database src(info.dir().filePath(name).toUtf8().toStdString(), sqlite::Database::Mode::ReadWrite);
            sqlite::Statement s(src, "SELECT file FROM salvaged");
            while (s.step())
                within.insert(s.text(0));
        } catch (const std::exception &) {
        }
    }
    for (const QString &name : pending)
        if (!within.contains(utf8(ui::fromQ(name))))
            damage_.push_back(salvageFrom(info.dir().filePath(name)));
}

std::vector<Salvage> Journal::salvaged()
{
    std::lock_guard lock(m_);
    std::vector<Salvage> out;
    guarded(util::msg::journalReadStep, [&] {
        sqlite::Statement s(db(), "SELECT file, at_ms, patients, notices, noted, aside, unreadable, failure "
                                  "FROM salvaged ORDER BY at_ms, file");
        while (s.step()) {
            detail::Reader r{s};
            out.push_back({r(0), s.integer(1), int(s.integer(2)), int(s.integer(3)), int(s.integer(4)),
                           int(s.integer(5)), int(s.integer(6)), r(7)});
        }
    });
    return out;
}

std::vector<Salvage> Journal::takeDamage()
{
    std::lock_guard lock(m_);
    return std::exchange(damage_, {});
}

// ---- a file that vanished

bool Journal::movedOn()
{
    if (!db_ || !opened_.known)
        return false;
    const std::optional<FileId> now = fileIdOf(file_);
    if (now && now->device == opened_.device && now->file == opened_.file)
        return false;
    eventlog::journalFailed(util::msg::journalOpenStep, util::msg::journalVanished);
    moveToNewFile();
    vanishedUntold_ = true;
    return true;
}

bool Journal::stranded()
{
    std::lock_guard lock(m_);
    try {
        movedOn(); // one more try to make it anew
    } catch (const std::exception &) {
    }
    if (!db_ || !opened_.known)
        return false;
    const std::optional<FileId> now = fileIdOf(file_);
    return !now || now->device != opened_.device || now->file != opened_.file;
}

void Journal::requireSameFile(bool durable)
{
    // Found by a read or by any step: the next durable step says so, once.
    movedOn();
    if (durable && std::exchange(vanishedUntold_, false))
        throw JournalError(
            util::format(util::msg::journalCannotWrite, detail::nativeName(file_), util::msg::journalVanished), true);
}

void Journal::moveToNewFile()
{
    std::unique_ptr<sqlite::Database> old = std::move(db_);
    try {
        if (!privatefile(file_))
            throw sqlite::Error("the data folder cannot be made", SQLITE_CANTOPEN, SQLITE_CANTOPEN);
        {
            // What the open connection still reads of the removed file goes into the new one.
            sqlite::Database fresh(file_.toUtf8().toStdString(), sqlite::Database::Mode::ReadWrite, options_.vfs);
            sqlite3_backup *b = sqlite3_backup_init(fresh.handle(), "main", old->handle(), "main");
            if (!b)
                fresh.fail(sqlite3_errcode(fresh.handle()));
            const int rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                throw sqlite::Error("the journal could not be copied", rc, rc);
        }
        life_->retake();
        old.reset();
        openOnce();
    } catch (const std::exception &e) {
        eventlog::journalFailed(util::msg::journalOpenStep, e.what());
        if (!db_)
            db_ = std::move(old); // tried again at the next transition
    }
}

} // namespace state
