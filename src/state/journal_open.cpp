#include "state/journal_internal.h"
#include "state/lifelock.h"

#include "log/events.h"
#include "state/localdisk.h"
#include "state/privatefile.h"
#include "util/messages.h"
#include "util/wallclock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <random>
#include <sqlite3.h>

namespace state {

using detail::nativeName;
using detail::utf8;

namespace {
// Done patients are kept this long, for support: their number, deployment and row.
constexpr std::int64_t doneKeptMs = 7LL * 24 * 3600 * 1000;

} // namespace

std::string detail::causeOf(const sqlite::Error &e)
{
    switch (e.code()) {
    case SQLITE_FULL:
        return util::msg::journalFull;
    case SQLITE_IOERR:
    case SQLITE_NOLFS:
        return util::msg::journalIo;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return util::msg::journalNoRight;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return util::msg::journalLocked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return util::msg::journalDamaged;
    default:
        return e.what();
    }
}

JournalChanged::JournalChanged() : JournalError(util::msg::journalChanged, false) {}

Journal::Journal(QString file, JournalOptions options)
    : file_(std::move(file)), options_(std::move(options)),
      life_(std::make_unique<LifeLock>(file_ + QStringLiteral("-lives")))
{
    try {
        open();
    } catch (const JournalError &e) {
        eventlog::journalFailed(util::msg::journalOpenStep, e.what());
    }
}

Journal::~Journal()
{
    try {
        movedOn(); // a removed file is not left behind with what it holds
    } catch (const std::exception &) {
    }
    if (!owed_.empty())
        eventlog::journalOwedLost(int(owed_.size()));
    // A process that ends gives its claims back at once (one that is killed
    // leaves them to run out).
    if (db_) {
        try {
            sqlite::Statement s(*db_, "UPDATE patient SET claim = '', claim_until = 0 WHERE claim = ?");
            s.bind(1, life_->name()).run();
        } catch (const std::exception &) {
        }
    }
}

QString Journal::fileIn(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("journal.sqlite")); }

std::int64_t Journal::now() const { return util::wallClockMs(); }

void Journal::openOnce()
{
    // Made for the user alone before SQLite first opens it: its -wal and -shm
    // files take the same rights.
    privatefile(file_);
    auto d = std::make_unique<sqlite::Database>(file_.toUtf8().toStdString(), sqlite::Database::Mode::ReadWrite,
                                                options_.vfs);
    sqlite3_busy_timeout(d->handle(), options_.busyTimeoutMs);
    // The folder is there now: this process's life can take its lock.
    if (!life_->take())
        eventlog::journalFailed(util::msg::journalOpenStep,
                                "die Sperrdatei " + detail::nativeName(file_ + QStringLiteral("-lives")) +
                                    " l\xE4sst sich nicht sperren: was andere Programme vorgemerkt haben, wird "
                                    "nicht \xFC" "bernommen");
    // Whether a claim's life still holds its lock, asked by the statements that take claims over.
    const int fn = sqlite3_create_function_v2(
        d->handle(), "life_alive", 1, SQLITE_UTF8, life_.get(),
        [](sqlite3_context *c, int, sqlite3_value **v) {
            const auto *life = static_cast<const LifeLock *>(sqlite3_user_data(c));
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v[0]));
            const std::string_view name(text ? text : "", std::size_t(sqlite3_value_bytes(v[0])));
            sqlite3_result_int(c, life->alive(name) ? 1 : 0);
        },
        nullptr, nullptr, nullptr);
    if (fn != SQLITE_OK)
        d->fail(fn);
    d->exec("PRAGMA foreign_keys = ON");
    {
        sqlite::Statement mode(*d, "PRAGMA journal_mode = WAL");
        if (mode.step() && mode.text(0) != "wal")
            throw sqlite::Error("the journal cannot use a write-ahead log", SQLITE_CANTOPEN, SQLITE_CANTOPEN);
    }
    d->exec("PRAGMA synchronous = FULL");
    {
        // Damage is found at the start, not at some later transition.
        sqlite::Statement check(*d, "PRAGMA quick_check(1)");
        if (check.step() && check.text(0) != "ok")
            throw sqlite::Error(check.text(0), SQLITE_CORRUPT, SQLITE_CORRUPT);
    }
    sqlite::Transaction tx(*d);
    upgradeSchema(*d);
    sqlite::Statement prune(*d, "DELETE FROM patient WHERE stage = 'done' AND changed_ms < ?");
    prune.bind(1, now() - doneKeptMs).run();
    tx.commit();
    db_ = std::move(d);
    sync_ = Sync::Full;
    const std::optional<FileId> id = fileIdOf(file_);
    opened_ = id ? Opened{id->device, id->file, true} : Opened{};
}

void Journal::open()
{
    try {
        try {
            openOnce();
        } catch (const sqlite::Error &e) {
            if (e.code() != SQLITE_CORRUPT && e.code() != SQLITE_NOTADB)
                throw;
            // A damaged journal is kept for an administrator and a new one begun:
            // the station must go on taking patients.
            const QString aside = setDamagedAside();
            if (aside.isEmpty())
                throw;
            eventlog::journalDamaged(aside);
            openOnce();
        }
        // What still reads of a journal set aside comes into this one, once.
        salvagePending();
    } catch (const sqlite::Error &e) {
        throw JournalError(util::format(util::msg::journalCannotOpen, nativeName(file_), detail::causeOf(e)),
                           e.diskFault());
    }
}

QString Journal::setDamagedAside()
{
    const QFileInfo info(file_);
    // A name no earlier one had, whatever the clock says and whatever was
    // removed since: the journal remembers what it salvaged by these names.
    std::random_device rd;
    const QString stem =
        info.dir().filePath(info.completeBaseName() + QLatin1Char('-') +
                            QDateTime::fromMSecsSinceEpoch(util::wallClockMs()).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                            QLatin1Char('-') + QString::number(rd() & 0xffffff, 16).rightJustified(6, QLatin1Char('0')));
    QString target = stem + QStringLiteral(".beschaedigt.sqlite");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".beschaedigt.sqlite");
    if (!QFile::rename(file_, target))
        return {};
    for (const char *suffix : {"-wal", "-shm"})
        QFile::rename(file_ + QLatin1String(suffix), target + QLatin1String(suffix));
    return target;
}

std::string Journal::openFailure()
{
    std::lock_guard lock(m_);
    if (db_)
        return {};
    try {
        open();
        return {};
    } catch (const JournalError &e) {
        return e.what();
    }
}

sqlite::Database &Journal::db()
{
    // Every use looks whether the file is still there: what only the open
    // connection still reads is moved into a new one before the process ends.
    movedOn();
    if (!db_)
        open();
    return *db_;
}

sqlite::Database *Journal::connectionForTests() { return db_.get(); }

void Journal::fail(const std::exception &e, const char *what)
{
    const auto *s = dynamic_cast<const sqlite::Error *>(&e);
    const std::string cause = s ? detail::causeOf(*s) : std::string(e.what());
    eventlog::journalFailed(what, e.what());
    if (s && (s->code() == SQLITE_CORRUPT || s->code() == SQLITE_NOTADB))
        db_.reset(); // opened anew at the next use
    throw JournalError(util::format(util::msg::journalCannotWrite, nativeName(file_), cause), s && s->diskFault());
}

void Journal::replayOwed()
{
    while (!owed_.empty()) {
        try {
            guarded(util::msg::journalOwedStep, [&] {
                requireSameFile(true);
                sqlite::Database &d = db();
                // What happened in the world while the disk refused: synced
                // once it takes writes again.
                setSync(d, Sync::Full);
                sqlite::Transaction tx(d);
                owed_.front().write();
                tx.commit();
            });
        } catch (const JournalChanged &) {
            // Another process took the patient over meanwhile and owes what follows.
        }
        // Those notices are known to the journal as left now (never before:
        // until then they would be sent again).
        for (std::int64_t n : owed_.front().left)
            leftInMemory_.erase(n);
        owed_.pop_front();
        eventlog::journalOwedWritten(int(owed_.size()));
    }
}

void Journal::owe(const std::exception *why, std::function<void()> write, std::optional<Notice> notice,
               std::vector<std::int64_t> left, std::int64_t stored)
{
    if (why) {
        const auto *s = dynamic_cast<const sqlite::Error *>(why);
        owedCause_ = s ? detail::causeOf(*s) : std::string(why->what());
    }
    owed_.push_back({std::move(write), std::move(notice), std::move(left), stored});
}

std::string Journal::owedCause()
{
    std::lock_guard lock(m_);
    return owedCause_;
}

int Journal::owedWrites()
{
    std::lock_guard lock(m_);
    return int(owed_.size());
}

bool Journal::writeOwed()
{
    std::lock_guard lock(m_);
    try {
        replayOwed();
    } catch (const JournalError &) {
    }
    return owed_.empty();
}

void Journal::setSync(sqlite::Database &d, Sync sync)
{
    if (sync == sync_)
        return;
    sqlite::Statement(d, sync == Sync::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL").run();
    sync_ = sync;
}

} // namespace state
