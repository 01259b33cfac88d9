/*
 * Keeps patients, noted rows, notices, drafts and the list of imported files in one SQLite file
 * that several processes may share. A patient goes from the mask (press) to the drain (keep,
 * claimNext), through noteRow and stored to an owed notice, and ends as done, or it is set aside.
 * Changes run through transact(), which first replays the writes in owed_ that the disk refused
 * earlier. The version in a Patient is compared in the updates that depend on it, so a stale copy
 * cannot overwrite newer state. Methods ending in Locked expect the caller to hold m_.
 */
#include "state/journal.h"

#include "log/events.h"
#include "state/privatefile.h"
#include "state/sqlite.h"
#include "ui/qtext.h"
#include "util/cp1252.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <random>
#include <sqlite3.h>

namespace state {

namespace {
// The journal's layout; user_version counts its versions.
constexpr int schemaVersion = 1;
// An empty station means the patient has left the mask; the partial index patient_in_mask allows
// one patient for each other station, and draft_current does the same for current drafts. Values
// and tries go with their parent row through ON DELETE CASCADE, which SQLite follows only while
// foreign_keys is on. This text runs only on a journal of version 0, so a change to it also needs
// a higher schemaVersion and an upgrade step in openOnce().
constexpr const char *schema = R"sql(
CREATE TABLE patient (
  number INTEGER PRIMARY KEY AUTOINCREMENT,
  stage TEXT NOT NULL CHECK (stage IN ('to store', 'row noted', 'notice owed', 'done', 'set aside')),
  station TEXT NOT NULL DEFAULT '',
  discarded INTEGER NOT NULL DEFAULT 0,
  any_database INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  deployment TEXT NOT NULL,
  saved_at TEXT NOT NULL,
  db_connection TEXT NOT NULL DEFAULT '',
  db_created TEXT NOT NULL DEFAULT '',
  db_name TEXT NOT NULL DEFAULT '',
  row_id TEXT NOT NULL DEFAULT '',
  attachment_id TEXT NOT NULL DEFAULT '',
  attachment_since TEXT NOT NULL DEFAULT '',
  notice_order INTEGER,
  claim TEXT NOT NULL DEFAULT '',
  claim_station TEXT NOT NULL DEFAULT '',
  claim_until INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  changed_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX patient_in_mask ON patient (station) WHERE station <> '';
CREATE INDEX patient_stage ON patient (stage, station, number);
CREATE TABLE patient_value (
  patient INTEGER NOT NULL REFERENCES patient (number) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  column_name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (patient, position)
) WITHOUT ROWID;
CREATE TABLE noted_try (
  patient INTEGER NOT NULL REFERENCES patient (number) ON DELETE CASCADE,
  try INTEGER NOT NULL,
  deployment TEXT NOT NULL,
  PRIMARY KEY (patient, try)
) WITHOUT ROWID;
CREATE TABLE noted_value (
  patient INTEGER NOT NULL,
  try INTEGER NOT NULL,
  position INTEGER NOT NULL,
  column_name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (patient, try, position),
  FOREIGN KEY (patient, try) REFERENCES noted_try (patient, try) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE draft (
  number INTEGER PRIMARY KEY AUTOINCREMENT,
  station TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('current', 'set aside')),
  fingerprint TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
CREATE UNIQUE INDEX draft_current ON draft (station) WHERE state = 'current';
CREATE TABLE draft_value (
  draft INTEGER NOT NULL REFERENCES draft (number) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (draft, position)
) WITHOUT ROWID;
CREATE TABLE imported (
  file TEXT NOT NULL,
  digest TEXT NOT NULL,
  what TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (file, digest)
) WITHOUT ROWID;
)sql";

// Done patients are kept this long, for support: their number, deployment and row.
constexpr std::int64_t doneKeptMs = 7LL * 24 * 3600 * 1000;

// The position of a name has to match the value of its Stage: stageName() indexes with the enum
// and stageOf() casts the index back. The same words stand in the CHECK of the patient table and
// in the SQL of the methods below, so a renamed stage has to change in all these places.
const char *const stageNames[] = {"to store", "row noted", "notice owed", "done", "set aside"};

Stage stageOf(const std::string &name)
{
    for (int i = 0; i < 5; ++i)
        if (name == stageNames[i])
            return Stage(i);
    // The fallback is a stage from which nothing is stored or sent.
    return Stage::SetAside; // the CHECK of the table keeps anything else out
}

// Text columns hold UTF-8, so that an administrator reads them with any tool;
// the program's texts are Windows-1252.
std::string utf8(const std::string &cp1252) { return util::cp1252ToUtf8(cp1252); }

std::string localNow() { return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(); }

std::string nativeName(const QString &file) { return ui::fromQ(QDir::toNativeSeparators(file)); }

// What failed, in words a clerk can act on.
std::string causeOf(const sqlite::Error &e)
{
    // Groups SQLite's result codes by what the user can do about them. Busy or locked arrives here
    // only after the busy timeout did not help. A code without a text of its own shows SQLite's
    // message.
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

// Makes the mark this process writes into the claim column. It has to differ from run to run, or a
// process would take the claims of an earlier one for its own, and it may not be empty, because an
// empty claim means unclaimed. The result is 16 hex digits with leading zeros, hence 17 bytes with
// the terminator.
std::string randomLife()
{
    std::random_device rd;
    // The clock is mixed into the seed so that a random_device that repeats its numbers still
    // leads to different marks.
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd() ^
                        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// A column read back: UTF-8 that maps to Windows-1252, or the row does not read.
struct Reader {
    sqlite::Statement &s;
    // Stays false after the first column that fails, so a caller can read a whole row and test
    // once at the end. The failed column itself comes back as an empty text.
    bool ok = true;
    std::string operator()(int column)
    {
        auto v = util::utf8ToCp1252(s.text(column));
        if (!v) {
            ok = false;
            return {};
        }
        return *v;
    }
};

// readRow() picks these columns by position, from number at 0 to any_database at 14. A new column
// belongs at the end, or the positions there have to move with it.
constexpr const char *patientColumns =
    "number, version, stage, station, discarded, deployment, saved_at, db_connection, db_created, db_name, "
    "row_id, attachment_id, attachment_since, reason, any_database";

// Fills what the patient table itself holds; values and noted tries come from readValues() and
// readWritten(). Callers have to look at readable before they trust the texts: a row id that
// failed to convert is empty here and would look like a patient without a noted row.
Patient readRow(sqlite::Statement &s, bool &readable)
{
    Reader r{s};
    Patient p;
    p.number = s.integer(0);
    p.version = s.integer(1);
    p.stage = stageOf(s.text(2));
    p.station = r(3);
    p.discarded = s.integer(4) != 0;
    p.deploymentNumber = r(5);
    p.savedAt = r(6);
    p.database = {r(7), r(8), r(9)};
    p.row = {r(10), {r(11), r(12)}, {}};
    p.reason = r(13);
    p.anyDatabase = s.integer(14) != 0;
    readable = r.ok;
    return p;
}
} // namespace

const char *stageName(Stage stage) { return stageNames[int(stage)]; }

// The second argument says that no disk fault is behind this error: the journal works, but the
// caller's copy of the patient is out of date.
JournalChanged::JournalChanged() : JournalError(util::msg::journalChanged, false) {}

// A journal that cannot be opened does not stop the program. db_ stays null, the failure is
// logged, and each later use tries again through db() or openFailure().
Journal::Journal(QString file, JournalOptions options)
    : file_(std::move(file)), options_(std::move(options)), life_(randomLife())
{
    try {
        open();
    } catch (const JournalError &e) {
        eventlog::journalFailed(util::msg::journalOpenStep, e.what());
    }
}

Journal::~Journal()
{
    // Owed writes live in memory only and end with this object; all that remains of them is their
    // number in the log.
    if (!owed_.empty())
        eventlog::journalOwedLost(int(owed_.size()));
    // A process that ends gives its claims back at once (one that is killed
    // leaves them to run out).
    if (db_) {
        // An exception that left the destructor would end the program, so a failure is swallowed
        // here and the claims run out with their leases.
        try {
            sqlite::Statement s(*db_, "UPDATE patient SET claim = '', claim_until = 0 WHERE claim = ?");
            s.bind(1, life_).run();
        } catch (const std::exception &) {
        }
    }
}

QString Journal::fileIn(const QString &dataDir) { return QDir(dataDir).filePath(QStringLiteral("journal.sqlite")); }

// Wall clock time, because claim_until and changed_ms are compared by other processes and after
// restarts, where a steady clock would have another origin.
std::int64_t Journal::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Works on the local d and hands it to db_ only after the commit. If a step throws, db_ stays null
// and the half-prepared connection is closed on the way out.
void Journal::openOnce()
{
    // Made for the user alone before SQLite first opens it: its -wal and -shm
    // files take the same rights.
    privatefile(file_);
    auto d = std::make_unique<sqlite::Database>(file_.toUtf8().toStdString(), sqlite::Database::Mode::ReadWrite,
                                                options_.vfs);
    // Set before the first statement, since even the switch to the write-ahead log can meet a lock
    // held by another process.
    sqlite3_busy_timeout(d->handle(), options_.busyTimeoutMs);
    // The setting belongs to the connection, not to the file, and SQLite ignores it inside a
    // transaction. Without it, deleting a patient or a draft would leave its values behind.
    d->exec("PRAGMA foreign_keys = ON");
    {
        sqlite::Statement mode(*d, "PRAGMA journal_mode = WAL");
        if (mode.step() && mode.text(0) != "wal")
            throw sqlite::Error("the journal cannot use a write-ahead log", SQLITE_CANTOPEN, SQLITE_CANTOPEN);
    }
    d->exec("PRAGMA synchronous = FULL");
    sqlite::Transaction tx(*d);
    sqlite::Statement v(*d, "PRAGMA user_version");
    v.step();
    const std::int64_t version = v.integer(0);
    v.reset();
    // Thrown as a JournalError, which open() lets through: a journal written by a newer program is
    // refused but not renamed as if it were damaged.
    if (version > schemaVersion)
        throw JournalError(util::format(util::msg::journalCannotOpen, nativeName(file_), util::msg::journalNewer),
                           false);
    // A file SQLite has just made has user_version 0. Tables and version number are written in the
    // same transaction, so a kill in between does not leave tables under version 0, on which the
    // schema would fail at the next start.
    if (version == 0) {
        d->exec(schema);
        d->exec("PRAGMA user_version = " + std::to_string(schemaVersion));
    }
    // Runs only when the journal is opened. The limit is 7 days, or 604,800,000 ms, counted from
    // the last change; values and tries that still hang on a patient go by cascade.
    sqlite::Statement prune(*d, "DELETE FROM patient WHERE stage = 'done' AND changed_ms < ?");
    prune.bind(1, now() - doneKeptMs).run();
    // Claims whose lease has not run out are cleared too, so a station that restarts after a crash
    // need not wait for its own old leases.
    if (options_.takeOverClaims) {
        // One process per station at a time (the window's instance rule): what
        // this station claimed before belongs to a life that has ended.
        sqlite::Statement mine(*d, "UPDATE patient SET claim = '', claim_until = 0 WHERE claim_station = ?");
        mine.bind(1, utf8(options_.station)).run();
    }
    tx.commit();
    db_ = std::move(d);
}

void Journal::open()
{
    try {
        try {
            openOnce();
        } catch (const sqlite::Error &e) {
            // Only damage leads to a new journal. A full disk, a missing right or a lock says
            // nothing against the contents, so for those the file stays where it is and the error
            // goes to the outer handler.
            if (e.code() != SQLITE_CORRUPT && e.code() != SQLITE_NOTADB)
                throw;
            // A damaged journal is kept for an administrator and a new one begun:
            // the station must go on taking patients.
            const QString aside = setDamagedAside();
            // Without the rename a second attempt would meet the same damaged file, so the first
            // error is passed on instead.
            if (aside.isEmpty())
                throw;
            eventlog::journalDamaged(aside);
            openOnce();
        }
    } catch (const sqlite::Error &e) {
        throw JournalError(util::format(util::msg::journalCannotOpen, nativeName(file_), causeOf(e)), e.diskFault());
    }
}

// Renames journal.sqlite to journal-, the local day and time, and .beschaedigt.sqlite in the same
// folder; an empty result means the rename failed. The failed connection is already closed, since
// openOnce() held it in a local variable.
QString Journal::setDamagedAside()
{
    const QFileInfo info(file_);
    const QString stem = info.dir().filePath(info.completeBaseName() + QLatin1Char('-') +
                                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                             QStringLiteral(".beschaedigt"));
    const QString target = stem + QStringLiteral(".sqlite");
    if (!QFile::rename(file_, target))
        return {};
    // SQLite finds these files by the name of the database, so they have to follow it. The log may
    // hold transactions that are not in the main file yet, and a log left behind would lie beside
    // the new journal.
    for (const char *suffix : {"-wal", "-shm"})
        QFile::rename(file_ + QLatin1String(suffix), target + QLatin1String(suffix));
    return target;
}

// Asks whether the journal can be used and tries to open it if it is closed. An empty text means
// it is open; otherwise the text is what to show the user.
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

// Opens on demand, after a failed start as well as after fail() has dropped a damaged connection.
// It throws a JournalError when that does not work, so code that uses it has to expect one even
// for a plain read.
sqlite::Database &Journal::db()
{
    if (!db_)
        open();
    return *db_;
}

sqlite::Database *Journal::connectionForTests() { return db_.get(); }

// Turns an exception into a JournalError with a text for the user and does not return normally,
// which is why callers end with it and have no return value behind it. The log gets the original
// message, the user the cause from causeOf().
void Journal::fail(const std::exception &e, const char *what)
{
    const auto *s = dynamic_cast<const sqlite::Error *>(&e);
    const std::string cause = s ? causeOf(*s) : std::string(e.what());
    eventlog::journalFailed(what, e.what());
    // Callers come here from a catch block, so their statements and transaction are gone before
    // the connection is closed. The next db() then runs open(), which sets a damaged file aside
    // and begins a new one.
    if (s && (s->code() == SQLITE_CORRUPT || s->code() == SQLITE_NOTADB))
        db_.reset(); // opened anew at the next use
    throw JournalError(util::format(util::msg::journalCannotWrite, nativeName(file_), cause), s && s->diskFault());
}

// One transition: the owed writes first (they happened before it), then this
// one in its own transaction. Full: on disk when it returns; Normal: survives
// the end of the process at once, a power cut only up to the last full one
// (WAL), which every such transition can lose without harm.
template <typename F> auto Journal::transact(Sync sync, F &&work)
{
    // Has to come before the transaction below, because each owed write commits in a transaction
    // of its own. If one of them fails, the exception ends this call too, and the new change does
    // not overtake the older one.
    replayOwed();
    sqlite::Database &d = db();
    // Set on every call, as the previous transaction may have left the other level, and before the
    // transaction begins, because SQLite does not change this setting inside one.
    d.exec(sync == Sync::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    sqlite::Transaction tx(d);
    // The two branches differ only in that a void result cannot be held in a variable. The result
    // is handed out after the commit, and an exception from work skips the commit.
    if constexpr (std::is_void_v<decltype(work(d))>) {
        work(d);
        tx.commit();
    } else {
        auto result = work(d);
        tx.commit();
        return result;
    }
}

void Journal::replayOwed()
{
    // Oldest first, and strictly in order: a write that fails stays at the front and stops the
    // loop, since later ones may build on it, such as a notice that left after its patient was
    // recorded as stored.
    while (!owed_.empty()) {
        // JournalChanged is a JournalError, so its handler has to come first. It counts as settled
        // and the write is dropped from the queue, while other failures leave the queue as it is.
        try {
            sqlite::Database &d = db();
            d.exec("PRAGMA synchronous = NORMAL");
            sqlite::Transaction tx(d);
            owed_.front().write();
            tx.commit();
        } catch (const JournalChanged &) {
            // Another process took the patient over meanwhile and owes what follows.
        } catch (const JournalError &) {
            throw;
        } catch (const std::exception &e) {
            fail(e, util::msg::journalOwedStep);
        }
        // Those notices are known to the journal as left now (never before:
        // until then they would be sent again).
        for (std::int64_t n : owed_.front().left)
            leftInMemory_.erase(n);
        owed_.pop_front();
        eventlog::journalOwedWritten(int(owed_.size()));
    }
}

// Queues a write for replayOwed(), which runs it later with m_ held and inside a transaction. It
// therefore has to call the Locked methods: a public one would lock m_ again. The notice can be
// sent from memory until then, and left names the notices whose departure this write records.
void Journal::owe(std::function<void()> write, std::optional<Notice> notice, std::vector<std::int64_t> left)
{
    owed_.push_back({std::move(write), std::move(notice), std::move(left)});
}

int Journal::owedWrites()
{
    std::lock_guard lock(m_);
    return int(owed_.size());
}

// Tries the queue once without a new change to carry it. Failure shows only in the result: true
// means nothing is owed any more.
bool Journal::writeOwed()
{
    std::lock_guard lock(m_);
    try {
        replayOwed();
    } catch (const JournalError &) {
    }
    return owed_.empty();
}

// ---- reading

void Journal::readValues(Patient &p)
{
    sqlite::Statement s(db(), "SELECT column_name, value FROM patient_value WHERE patient = ? ORDER BY position");
    s.bind(1, p.number);
    p.values.clear();
    // Stops with an error at the first value that does not convert. Skipping it would hand out a
    // patient with a field missing, which could then be stored incomplete.
    while (s.step()) {
        Reader r{s};
        util::FieldValue v{r(0), r(1)};
        if (!r.ok)
            throw sqlite::Error("a value does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
        p.values.push_back(std::move(v));
    }
}

// Rebuilds what each try wrote, one Written per row of noted_try in the order of the tries. The
// statement for the values is prepared once and bound anew for every try.
void Journal::readWritten(Patient &p)
{
    p.row.written.clear();
    // Without a noted row there are no tries to compare, and the list stays empty.
    if (p.row.empty())
        return;
    sqlite::Statement t(db(), "SELECT try, deployment FROM noted_try WHERE patient = ? ORDER BY try");
    sqlite::Statement v(db(), "SELECT column_name, value FROM noted_value WHERE patient = ? AND try = ? "
                              "ORDER BY position");
    t.bind(1, p.number);
    while (t.step()) {
        Reader r{t};
        Written w{r(1), {}};
        v.bind(1, p.number).bind(2, t.integer(0));
        Reader rv{v};
        while (v.step())
            w.values.push_back({rv(0), rv(1)});
        // SQLite refuses to bind new values to a statement that has not been reset after stepping.
        v.reset();
        if (!r.ok || !rv.ok)
            throw sqlite::Error("a noted value does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
        p.row.written.push_back(std::move(w));
    }
}

// Replaces the whole list and does not append. Deleting the rows of noted_try removes their
// noted_value rows by cascade, and an empty list just clears. Tries are numbered from 0, so two of
// them get 0 and 1; each try is inserted before its values because they refer to it. The caller
// provides the transaction.
void Journal::writeWritten(std::int64_t number, const std::vector<Written> &written)
{
    sqlite::Statement del(db(), "DELETE FROM noted_try WHERE patient = ?");
    del.bind(1, number).run();
    sqlite::Statement t(db(), "INSERT INTO noted_try (patient, try, deployment) VALUES (?, ?, ?)");
    sqlite::Statement v(db(), "INSERT INTO noted_value (patient, try, position, column_name, value) "
                              "VALUES (?, ?, ?, ?, ?)");
    std::int64_t n = 0;
    for (const Written &w : written) {
        t.bind(1, number).bind(2, n).bind(3, utf8(w.deploymentNumber)).run();
        std::int64_t position = 0;
        for (const util::FieldValue &fv : w.values)
            v.bind(1, number).bind(2, n).bind(3, position++).bind(4, utf8(fv.column)).bind(5, utf8(fv.value)).run();
        ++n;
    }
}

// Replaces all values of the patient, so a shorter list leaves nothing of the old one. The
// position keeps the order of the fields for readValues(). Has to run inside the caller's
// transaction, or a failure after the delete would lose the values.
void Journal::writeValues(std::int64_t number, const util::Values &values)
{
    sqlite::Statement del(db(), "DELETE FROM patient_value WHERE patient = ?");
    del.bind(1, number).run();
    sqlite::Statement ins(db(), "INSERT INTO patient_value (patient, position, column_name, value) VALUES (?, ?, ?, ?)");
    std::int64_t position = 0;
    for (const util::FieldValue &v : values) {
        ins.bind(1, number).bind(2, position++).bind(3, utf8(v.column)).bind(4, utf8(v.value));
        ins.run();
    }
}

// Reads the patient with its values and tries, or throws: a missing number and an unreadable text
// are both errors here. claimNext() and patients() read rows themselves because they have to go on
// with an unreadable one.
Patient Journal::readPatient(std::int64_t number)
{
    sqlite::Statement s(db(), std::string("SELECT ") + patientColumns + " FROM patient WHERE number = ?");
    s.bind(1, number);
    if (!s.step())
        throw sqlite::Error("no such patient", SQLITE_NOTFOUND, SQLITE_NOTFOUND);
    bool readable = true;
    Patient p = readRow(s, readable);
    s.reset();
    if (!readable)
        throw sqlite::Error("the patient does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
    readValues(p);
    readWritten(p);
    return p;
}

// The unique index on station allows at most one match, so the first row is the only one.
std::optional<Patient> Journal::maskPatientLocked()
{
    sqlite::Statement s(db(), "SELECT number FROM patient WHERE station = ?");
    s.bind(1, utf8(options_.station));
    if (!s.step())
        return std::nullopt;
    const std::int64_t number = s.integer(0);
    s.reset();
    return readPatient(number);
}

std::optional<Patient> Journal::maskPatient()
{
    std::lock_guard lock(m_);
    // A JournalError already carries its text for the user, and fail() would wrap it in a second
    // one; so it is passed on, and only other exceptions go through fail().
    try {
        return maskPatientLocked();
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalReadStep);
    }
}

// ---- the mask's patient

Patient Journal::press(const std::string &deploymentNumber, const util::Values &values, const db::Identity &attached)
{
    // Pressing again while the mask still has its patient updates that patient instead of adding
    // another, so its number, stage and noted tries stay and only the version goes up. The
    // returned copy carries the version that the following calls compare.
    std::lock_guard lock(m_);
    try {
        return transact(Sync::Normal, [&](sqlite::Database &d) {
            std::optional<Patient> p = maskPatientLocked();
            const std::string at = localNow();
            if (p) {
                // A noted row is completed where it is: its database stays.
                if (p->row.empty())
                    p->database = attached;
                sqlite::Statement s(d, "UPDATE patient SET deployment = ?, saved_at = ?, db_connection = ?, "
                                       "db_created = ?, db_name = ?, version = version + 1, changed_ms = ? "
                                       "WHERE number = ?");
                s.bind(1, utf8(deploymentNumber)).bind(2, at).bind(3, utf8(p->database.connection));
                s.bind(4, utf8(p->database.created)).bind(5, utf8(p->database.name)).bind(6, now());
                s.bind(7, p->number).run();
                // Follows the version + 1 of the UPDATE. If the copy lagged behind, the next
                // noteRow() or keep() with it would end in JournalChanged.
                ++p->version;
            } else {
                sqlite::Statement s(d, "INSERT INTO patient (stage, station, deployment, saved_at, db_connection, "
                                       "db_created, db_name, changed_ms) VALUES ('to store', ?, ?, ?, ?, ?, ?, ?)");
                s.bind(1, utf8(options_.station)).bind(2, utf8(deploymentNumber)).bind(3, at);
                s.bind(4, utf8(attached.connection)).bind(5, utf8(attached.created)).bind(6, utf8(attached.name));
                s.bind(7, now()).run();
                p = Patient{};
                p->number = d.lastInsertRowid();
                p->version = 1;
                p->station = options_.station;
                p->database = attached;
            }
            p->deploymentNumber = deploymentNumber;
            p->savedAt = at;
            p->values = values;
            // Runs in the same transaction as the patient's row, so deployment number and values
            // in the journal belong to the same press.
            writeValues(p->number, values);
            util::step("journal.press");
            return *p;
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalPressStep);
    }
}

// Emptying the station hands the patient from the mask to the drain, whose query looks for an
// empty one. It is a full transaction because the draft is deleted with it, and the kept patient
// is then the copy that remains.
void Journal::keepLocked(Patient &p)
{
    transact(Sync::Full, [&](sqlite::Database &d) {
        sqlite::Statement s(d, "UPDATE patient SET station = '', claim = '', claim_until = 0, version = version + 1, "
                               "changed_ms = ? WHERE number = ? AND version = ? AND station = ?");
        s.bind(1, now()).bind(2, p.number).bind(3, p.version).bind(4, utf8(p.station)).run();
        // No row matches when another process has raised the version or the patient is no longer
        // in this mask. The exception skips the commit, so the draft stays.
        if (d.changes() != 1)
            throw JournalChanged();
        sqlite::Statement draft(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
        draft.bind(1, utf8(p.station)).run();
        util::step("journal.keep");
    });
    eventlog::kept(p.number, p.deploymentNumber, p.row.id);
    // The caller's copy changes only after the commit. When the transaction throws, p still fits
    // the journal and can be used for another attempt.
    p.station.clear();
    ++p.version;
}

void Journal::keep(Patient &p)
{
    std::lock_guard lock(m_);
    try {
        keepLocked(p);
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalKeepStep);
    }
}

void Journal::freshLocked()
{
    sqlite::Database &d = db();
    const std::string station = utf8(options_.station);
    // The order matters: the DELETE takes a patient without a noted row, so the UPDATE after it
    // can meet only one whose row may be in the database. That one leaves the mask as discarded
    // and is found by claimNext().
    sqlite::Statement gone(d, "DELETE FROM patient WHERE station = ? AND row_id = ''");
    gone.bind(1, station).run();
    // A noted row may be stored: it waits to be checked, never to be stored.
    sqlite::Statement checked(d, "UPDATE patient SET station = '', discarded = 1, version = version + 1, "
                                 "changed_ms = ? WHERE station = ?");
    checked.bind(1, now()).bind(2, station).run();
    sqlite::Statement draft(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
    draft.bind(1, station).run();
}

void Journal::fresh()
{
    std::lock_guard lock(m_);
    try {
        // Does not throw to the caller. When the write has to be owed, the next press() replays it
        // before it inserts its own patient, so the delayed delete cannot hit the new one.
        transact(Sync::Normal, [&](sqlite::Database &) {
            freshLocked();
            util::step("journal.fresh");
        });
    } catch (const std::exception &e) {
        // The mask is empty already: what the journal says of it follows as soon as it can.
        eventlog::journalFailed(util::msg::journalFreshStep, e.what());
        owe([this] { freshLocked(); });
    }
}

// ---- every patient

void Journal::noteRow(Patient &p, const NotedRow &row)
{
    // Notes the row before its commit goes out, so the write is a full one: after a crash or power
    // cut the journal has to know that this row may exist, or the patient could be stored a second
    // time. When this throws, p is unchanged.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET stage = 'row noted', row_id = ?, attachment_id = ?, "
                                   "attachment_since = ?, version = version + 1, changed_ms = ? "
                                   "WHERE number = ? AND version = ? AND stage IN ('to store', 'row noted')");
            s.bind(1, utf8(row.id)).bind(2, utf8(row.attachment.id)).bind(3, utf8(row.attachment.since));
            s.bind(4, now()).bind(5, p.number).bind(6, p.version).run();
            // Zero rows means an old version or a stage that is past storing, such as set aside or
            // done; such a patient is not put back to a noted row.
            if (d.changes() != 1)
                throw JournalChanged();
            // row.written is the complete list of tries, older ones included, because the list in
            // the journal is replaced by it.
            writeWritten(p.number, row.written);
            util::step("journal.note");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalNoteStep);
    }
    p.stage = Stage::RowNoted;
    p.row = row;
    ++p.version;
}

// Moves the patient to the owed notice. The claim is set to this process so that claimNotices()
// here sends it while others wait for the lease to end. notice_order becomes the highest one plus
// 1: after 4 comes 5, and the first is 1 because COALESCE turns the missing maximum into 0. Needs
// a transaction around it, since it changes several tables.
void Journal::storedLocked(Patient &p, const std::string &rowId, bool *dropped)
{
    sqlite::Database &d = db();
    sqlite::Statement s(d, "UPDATE patient SET stage = 'notice owed', station = '', row_id = ?, discarded = 0, "
                           "notice_order = (SELECT COALESCE(MAX(notice_order), 0) + 1 FROM patient), claim = ?, "
                           "claim_station = ?, claim_until = ?, version = version + 1, changed_ms = ? "
                           "WHERE number = ? AND version = ?");
    s.bind(1, utf8(rowId)).bind(2, life_).bind(3, utf8(options_.station)).bind(4, now() + options_.leaseMs);
    s.bind(5, now()).bind(6, p.number).bind(7, p.version).run();
    if (d.changes() != 1)
        throw JournalChanged();
    // Stored: the patient's values are the database's now.
    sqlite::Statement values(d, "DELETE FROM patient_value WHERE patient = ?");
    values.bind(1, p.number).run();
    writeWritten(p.number, {});
    // Only a patient stored straight from the mask still has a station here. For one from the
    // drain the current draft belongs to somebody else's typing and has to stay.
    if (!p.station.empty()) {
        sqlite::Statement draft(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
        draft.bind(1, utf8(p.station)).run();
    }
    // Bounded: beyond the limit the oldest notice goes.
    sqlite::Statement count(d, "SELECT COUNT(*) FROM patient WHERE stage = 'notice owed'");
    count.step();
    const std::int64_t owed = count.integer(0);
    count.reset();
    // With a limit of 100 and 102 notices owed, the two with the lowest notice_order become done.
    // The patient just stored has the highest number and is the last to be dropped.
    if (owed > options_.noticeLimit) {
        sqlite::Statement drop(d, "UPDATE patient SET stage = 'done', reason = 'notice dropped', changed_ms = ? "
                                  "WHERE number IN (SELECT number FROM patient WHERE stage = 'notice owed' "
                                  "ORDER BY notice_order LIMIT ?)");
        drop.bind(1, now()).bind(2, owed - options_.noticeLimit).run();
        // The pointer is null when the caller does not ask or when the write is replayed from the
        // queue.
        if (dropped)
            *dropped = true;
    }
    util::step("journal.stored");
}

// Yes means the journal has it, Owed that the write waits in memory, and Stale that another
// process has changed the patient since; p is untouched in that last case. Nothing is thrown for a
// refused write, because the row is already in the database and the caller cannot take it back.
Journal::Recorded Journal::stored(Patient &p, const std::string &rowId, bool *dropped)
{
    std::lock_guard lock(m_);
    if (dropped)
        *dropped = false;
    try {
        transact(Sync::Normal, [&](sqlite::Database &) { storedLocked(p, rowId, dropped); });
    } catch (const JournalChanged &) {
        return Recorded::Stale;
    } catch (const std::exception &e) {
        // The row is in the database whatever the disk says: this follows as
        // soon as it can, and the notice leaves from memory meanwhile.
        eventlog::journalFailed(util::msg::journalStoredStep, e.what());
        // The copy is taken before p changes below. The delayed write needs the old version for
        // its WHERE clause and the old station to find the draft.
        owe([this, copy = p, rowId]() mutable { storedLocked(copy, rowId, nullptr); },
            Notice{p.number, p.deploymentNumber});
        // The version is not raised here, unlike after a commit, because the row in the journal
        // still has the old one.
        p.stage = Stage::NoticeOwed;
        p.station.clear();
        p.row.id = rowId;
        return Recorded::Owed;
    }
    p.stage = Stage::NoticeOwed;
    p.station.clear();
    p.row.id = rowId;
    p.values.clear();
    ++p.version;
    return Recorded::Yes;
}

void Journal::setAside(Patient &p, const std::string &reason)
{
    // Takes the patient out of the mask and out of the drain until releaseSetAside(). Values and
    // noted tries stay in the journal for that, and the claim is cleared. It is a full transaction
    // because the draft may go with it.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET stage = 'set aside', station = '', reason = ?, claim = '', "
                                   "claim_until = 0, version = version + 1, changed_ms = ? "
                                   "WHERE number = ? AND version = ?");
            s.bind(1, utf8(reason)).bind(2, now()).bind(3, p.number).bind(4, p.version).run();
            if (d.changes() != 1)
                throw JournalChanged();
            // The draft belongs to this patient only while the patient is in the mask.
            if (!p.station.empty()) {
                sqlite::Statement draft(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
                draft.bind(1, utf8(p.station)).run();
            }
            util::step("journal.aside");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalAsideStep);
    }
    eventlog::setAside(p.number, p.deploymentNumber, p.row.id);
    p.stage = Stage::SetAside;
    p.station.clear();
    p.reason = reason;
    ++p.version;
}

void Journal::bindDatabase(Patient &p, const db::Identity &attached)
{
    // Fixes the database of a patient that was released without one. The condition any_database =
    // 1 lets this happen once: a second call finds no row and throws JournalChanged, so a patient
    // is not moved from one database to another.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET db_connection = ?, db_created = ?, db_name = ?, "
                                   "any_database = 0, version = version + 1, changed_ms = ? "
                                   "WHERE number = ? AND version = ? AND any_database = 1");
            s.bind(1, utf8(attached.connection)).bind(2, utf8(attached.created)).bind(3, utf8(attached.name));
            s.bind(4, now()).bind(5, p.number).bind(6, p.version).run();
            if (d.changes() != 1)
                throw JournalChanged();
            util::step("journal.bind");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalBindStep);
    }
    p.database = attached;
    p.anyDatabase = false;
    ++p.version;
}

void Journal::dropChecked(Patient &p)
{
    // Ends the patient without a notice, with the reason 'not stored'. Values and tries go in the
    // same transaction; number, deployment and row id stay until openOnce() prunes them.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET stage = 'done', reason = 'not stored', claim = '', "
                                   "version = version + 1, changed_ms = ? WHERE number = ? AND version = ?");
            s.bind(1, now()).bind(2, p.number).bind(3, p.version).run();
            sqlite::Statement values(d, "DELETE FROM patient_value WHERE patient = ?");
            values.bind(1, p.number).run();
            writeWritten(p.number, {});
            util::step("journal.checked");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalCheckedStep);
    }
    p.stage = Stage::Done;
    ++p.version;
}

// ---- the drain

std::optional<Patient> Journal::claimNext(const std::set<std::int64_t> &skip)
{
    // Takes the patient with the lowest number that has left the mask and is unclaimed, claimed by
    // this process or past its lease. Since its own claims count as free, the caller has to pass
    // the numbers it is finished with for now in skip: with 3 and 5 waiting and 3 in skip, 5 is
    // returned. Discarded patients are included, as their noted row still has to be checked.
    std::lock_guard lock(m_);
    try {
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
            // Numbers begin at 1 with AUTOINCREMENT, so 0 can stand for nothing found.
            if (!number)
                return std::nullopt;
            // The claim raises the version. A process whose lease ran out still holds the old one,
            // and its next update that compares versions fails instead of touching a patient that
            // has changed hands.
            sqlite::Statement c(d, "UPDATE patient SET claim = ?, claim_station = ?, claim_until = ?, "
                                   "version = version + 1 WHERE number = ?");
            c.bind(1, life_).bind(2, utf8(options_.station)).bind(3, now() + options_.leaseMs).bind(4, number).run();
            util::step("journal.claim");
            // Read after the UPDATE, so that the copy carries the version the claim has just
            // written.
            sqlite::Statement r(d, std::string("SELECT ") + patientColumns + " FROM patient WHERE number = ?");
            r.bind(1, number);
            r.step();
            bool readable = true;
            Patient p = readRow(r, readable);
            r.reset();
            if (readable) {
                // Caught inside the transaction so that the claim still commits and the patient is
                // returned. If the error went out, the same row would come first at the next call
                // and hold up the patients behind it.
                try {
                    readValues(p);
                    readWritten(p);
                } catch (const sqlite::Error &) {
                    readable = false;
                }
            }
            // Only the returned copy says SetAside. In the journal the row keeps its stage and the
            // claim until the caller passes the copy to setAside().
            if (!readable) {
                // Edited from outside into something that does not read: never stored.
                p.values.clear();
                p.reason = util::msg::recordUnreadable;
                p.stage = Stage::SetAside;
            }
            return p;
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalClaimStep);
    }
}

// Gives a claim back before its lease ends, so that other processes need not wait for it. The row
// is changed only while the claim is still this process's own. A failure is logged and not thrown.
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

// Extends the lease during long work. The version stays as it is, so the caller's copy remains
// good for the update that follows. A claim that another process has taken over no longer matches
// and is left alone.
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

// Counts the patients still to be stored and leaves out the discarded ones, which are only
// checked. Two kept patients and one discarded give 2 here and 3 in toDrain(). An error also gives
// 0, so 0 does not prove that nothing waits.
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

// Includes discarded patients and those claimed by other processes, so it can be above 0 while
// claimNext() finds nothing to take.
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

// ---- notices

std::vector<Notice> Journal::claimNotices()
{
    // Notices come from the disk or from memory, not from both. When the transaction succeeds,
    // owed_ has been replayed and is empty, and the loop at the end adds nothing; when it fails,
    // the list from the disk is dropped and those still owed in memory are returned.
    std::lock_guard lock(m_);
    std::vector<Notice> out;
    try {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "SELECT number, deployment FROM patient WHERE stage = 'notice owed' AND "
                                   "(claim = '' OR claim = ? OR claim_until < ?) ORDER BY notice_order");
            s.bind(1, life_).bind(2, now());
            while (s.step()) {
                Reader r{s};
                Notice n{s.integer(0), r(1)};
                // A notice in leftInMemory_ has been sent although the journal still calls it
                // owed, and listing it would send it twice. One whose deployment number does not
                // read is not sent and stays owed.
                if (r.ok && !leftInMemory_.contains(n.patient))
                    out.push_back(std::move(n));
            }
            s.reset();
            sqlite::Statement c(d, "UPDATE patient SET claim = ?, claim_station = ?, claim_until = ? WHERE number = ?");
            for (const Notice &n : out)
                c.bind(1, life_).bind(2, utf8(options_.station)).bind(3, now() + options_.leaseMs).bind(4, n.patient).run();
            if (!out.empty())
                util::step("journal.notices.claim");
        });
    } catch (const std::exception &e) {
        // Sent from what this process owes itself: what is on disk waits.
        out.clear();
    }
    for (const Owed &o : owed_)
        if (o.notice && !leftInMemory_.contains(o.notice->patient))
            out.push_back(*o.notice);
    return out;
}

// The condition on the stage makes a repeat harmless: a patient that is already done matches
// nothing and keeps its time of change.
void Journal::noticesLeftLocked(const std::vector<std::int64_t> &patients)
{
    sqlite::Database &d = db();
    sqlite::Statement s(d, "UPDATE patient SET stage = 'done', claim = '', claim_until = 0, version = version + 1, "
                           "changed_ms = ? WHERE number = ? AND stage = 'notice owed'");
    for (std::int64_t n : patients)
        s.bind(1, now()).bind(2, n).run();
}

void Journal::noticesLeft(const std::vector<std::int64_t> &patients)
{
    // Splits the notices by where their patient stands. If the stored() write of a patient is
    // still owed, its row on disk is not at 'notice owed' yet, so marking it done now would match
    // nothing; that mark is queued behind the stored() write. The others are written at once.
    std::lock_guard lock(m_);
    std::vector<std::int64_t> onDisk;
    for (std::int64_t n : patients) {
        const bool inMemory = std::any_of(owed_.begin(), owed_.end(),
                                          [n](const Owed &o) { return o.notice && o.notice->patient == n; });
        if (inMemory) {
            leftInMemory_.insert(n);
            owe([this, n] { noticesLeftLocked({n}); }, std::nullopt, {n});
        } else {
            onDisk.push_back(n);
        }
    }
    if (onDisk.empty())
        return;
    try {
        transact(Sync::Normal, [&](sqlite::Database &) {
            noticesLeftLocked(onDisk);
            util::step("journal.notices.left");
        });
    } catch (const std::exception &e) {
        eventlog::journalFailed(util::msg::journalNoticeStep, e.what());
        // Remembers these as sent until the queued write has committed; replayOwed() then takes
        // them out again.
        for (std::int64_t n : onDisk)
            leftInMemory_.insert(n);
        owe([this, onDisk] { noticesLeftLocked(onDisk); }, std::nullopt, onDisk);
    }
}

// Adds the notices in memory to those on disk. A patient whose stored() write is still owed has
// not reached 'notice owed' on disk, so it is counted once. If the journal cannot be read, the
// count covers what was reached so far.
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
    }
    return n;
}

// ---- the draft

std::optional<mask::Draft> Journal::draft()
{
    // Reads the one current draft of this station; drafts set aside are not offered again. An
    // unreadable text is no error here, because DraftKeeper::restore() has to get the draft to be
    // able to set it aside.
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
        if (!r.ok || !rv.ok)
            d.fingerprint.clear(); // does not read: taken for another mask's, set aside
        return d;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalReadStep);
    }
}

void Journal::writeDraft(const mask::Draft &draft, bool untouched)
{
    // Deletes the current draft and inserts the new one in one transaction, so a failure leaves
    // the previous draft in place. The delete has to come first, because the index draft_current
    // allows one current draft per station.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            const std::string station = utf8(options_.station);
            sqlite::Statement del(d, "DELETE FROM draft WHERE station = ? AND state = 'current'");
            del.bind(1, station).run();
            // The return leaves only the lambda: transact() still commits, so the delete above
            // takes effect and the station has no draft. With a patient in the mask the draft is
            // written even if the fields look untouched.
            if (untouched) {
                sqlite::Statement s(d, "SELECT 1 FROM patient WHERE station = ?");
                s.bind(1, station);
                if (!s.step())
                    return;
            }
            sqlite::Statement ins(d, "INSERT INTO draft (station, state, fingerprint, saved_at) "
                                     "VALUES (?, 'current', ?, ?)");
            ins.bind(1, station).bind(2, utf8(draft.fingerprint)).bind(3, utf8(draft.savedAt)).run();
            const std::int64_t number = d.lastInsertRowid();
            sqlite::Statement v(d, "INSERT INTO draft_value (draft, position, field, value) VALUES (?, ?, ?, ?)");
            std::int64_t position = 0;
            for (const auto &[field, value] : draft.values)
                v.bind(1, number).bind(2, position++).bind(3, utf8(field)).bind(4, utf8(value)).run();
            util::step("journal.draft");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalDraftStep);
    }
}

std::int64_t Journal::setDraftAside()
{
    // Changes only the state, so fingerprint and values stay for an administrator, and the station
    // is free for a new current draft. Returns the number of the draft, or 0 when there was none.
    std::lock_guard lock(m_);
    try {
        return transact(Sync::Full, [&](sqlite::Database &d) -> std::int64_t {
            sqlite::Statement s(d, "SELECT number FROM draft WHERE station = ? AND state = 'current'");
            s.bind(1, utf8(options_.station));
            if (!s.step())
                return 0;
            const std::int64_t number = s.integer(0);
            s.reset();
            sqlite::Statement u(d, "UPDATE draft SET state = 'set aside' WHERE number = ?");
            u.bind(1, number).run();
            return number;
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalDraftStep);
    }
}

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
            // One unreadable patient does not end the list. It is returned with the columns that
            // could be read and a reason, so that an administrator sees that it is there.
            try {
                if (readable) {
                    readValues(p);
                    readWritten(p);
                }
            } catch (const sqlite::Error &) {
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
    try {
        // The stage follows from the row id: an empty one gives 'to store', any other 'row noted',
        // so a row that may exist is checked first. An empty db_created sets any_database to 1,
        // which bindDatabase() later clears. False means the number is unknown or the patient is
        // not set aside.
        return transact(Sync::Full, [&](sqlite::Database &d) {
            // One that belongs to no known database goes into the one the
            // client attaches next: the administrator decided so.
            sqlite::Statement s(d, "UPDATE patient SET stage = CASE WHEN row_id = '' THEN 'to store' ELSE "
                                   "'row noted' END, reason = '', any_database = (db_created = ''), "
                                   "version = version + 1, changed_ms = ? WHERE number = ? AND stage = 'set aside'");
            s.bind(1, now()).bind(2, number).run();
            return d.changes() == 1;
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalAsideStep);
    }
}

// ---- carrying over files of an earlier version

bool Journal::imported(const std::string &file, const std::string &digest)
{
    // Both parts of the key have to match. The digest is bound as it is, here and in noteImport(),
    // while the file name goes through the same conversion to UTF-8 in both places, or the lookup
    // would miss.
    std::lock_guard lock(m_);
    try {
        sqlite::Statement s(db(), "SELECT 1 FROM imported WHERE file = ? AND digest = ?");
        s.bind(1, utf8(file)).bind(2, digest);
        return s.step();
    } catch (const std::exception &e) {
        fail(e, util::msg::journalReadStep);
    }
}

namespace {
// Called inside the caller's transaction, so the imported data and the note about its file are
// committed together. A kill can then not leave the one without the other. A pair that is already
// noted is ignored.
void noteImport(sqlite::Database &d, const std::string &file, const std::string &digest, const char *what,
                std::int64_t at)
{
    sqlite::Statement s(d, "INSERT OR IGNORE INTO imported (file, digest, what, at_ms) VALUES (?, ?, ?, ?)");
    s.bind(1, util::cp1252ToUtf8(file)).bind(2, digest).bind(3, what).bind(4, at).run();
}
} // namespace

void Journal::importPatient(Patient &p, const std::string &file, const std::string &digest)
{
    // Inserts the patient with version 1 and no claim and writes number and version back into p.
    // The full transaction matters because the caller removes the file afterwards, and the journal
    // is then the only copy.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) {
            // Tested before the INSERT, because the index patient_in_mask would refuse a second
            // patient for the station and the whole import would fail.
            if (!p.station.empty()) {
                sqlite::Statement taken(d, "SELECT 1 FROM patient WHERE station = ?");
                taken.bind(1, utf8(p.station));
                if (taken.step())
                    p.station.clear(); // the mask has a patient already: this one waits
            }
            // ?1 uses the stage a second time without another bind. The ten question marks before
            // it are 1 to 10, so the two after it are 11 for the reason and 12 for the time.
            // Patients in other stages get no notice_order.
            sqlite::Statement s(d, "INSERT INTO patient (stage, station, deployment, saved_at, db_connection, "
                                   "db_created, db_name, row_id, attachment_id, attachment_since, notice_order, "
                                   "reason, changed_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                   "CASE WHEN ?1 = 'notice owed' THEN (SELECT COALESCE(MAX(notice_order), 0) + 1 "
                                   "FROM patient) END, ?, ?)");
            s.bind(1, stageName(p.stage)).bind(2, utf8(p.station)).bind(3, utf8(p.deploymentNumber));
            s.bind(4, utf8(p.savedAt)).bind(5, utf8(p.database.connection)).bind(6, utf8(p.database.created));
            s.bind(7, utf8(p.database.name)).bind(8, utf8(p.row.id)).bind(9, utf8(p.row.attachment.id));
            s.bind(10, utf8(p.row.attachment.since)).bind(11, utf8(p.reason)).bind(12, now()).run();
            p.number = d.lastInsertRowid();
            p.version = 1;
            writeValues(p.number, p.values);
            writeWritten(p.number, p.row.written);
            noteImport(d, file, digest, stageName(p.stage), now());
            util::step("journal.import");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalImportStep);
    }
}

void Journal::importDraft(const mask::Draft &draft, const std::string &file, const std::string &digest)
{
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) {
            const std::string station = utf8(options_.station);
            sqlite::Statement has(d, "SELECT 1 FROM draft WHERE station = ? AND state = 'current'");
            has.bind(1, station);
            // A draft already in the journal is newer than the file and stays current; the
            // imported one is then kept as 'set aside', which the index draft_current does not
            // restrict.
            const bool current = !has.step();
            has.reset();
            sqlite::Statement ins(d, "INSERT INTO draft (station, state, fingerprint, saved_at) VALUES (?, ?, ?, ?)");
            ins.bind(1, station).bind(2, current ? "current" : "set aside").bind(3, utf8(draft.fingerprint));
            ins.bind(4, utf8(draft.savedAt)).run();
            const std::int64_t number = d.lastInsertRowid();
            sqlite::Statement v(d, "INSERT INTO draft_value (draft, position, field, value) VALUES (?, ?, ?, ?)");
            std::int64_t position = 0;
            for (const auto &[field, value] : draft.values)
                v.bind(1, number).bind(2, position++).bind(3, utf8(field)).bind(4, utf8(value)).run();
            noteImport(d, file, digest, "draft", now());
            util::step("journal.import");
        });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalImportStep);
    }
}

void Journal::importNothing(const std::string &file, const std::string &digest)
{
    // Notes a file that had nothing to carry over. If the process is killed before the file is
    // removed, imported() recognises it at the next start.
    std::lock_guard lock(m_);
    try {
        transact(Sync::Full, [&](sqlite::Database &d) { noteImport(d, file, digest, "nothing", now()); });
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, util::msg::journalImportStep);
    }
}

} // namespace state
