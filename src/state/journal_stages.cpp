/*
 * Moves a patient through the stages of the journal, and reads and writes the rows that hold its
 * values and the tries noted for it. The usual course is press, which only builds the patient in
 * memory, then noteRow before the database commit and stored after it; keep, setAside and fresh
 * are other ways out of the mask. Methods ending in Locked take no lock themselves and rely on the
 * caller holding m_. Updates made for a Patient handed in compare its version in their WHERE
 * clause and raise it, so a stale copy matches no row and raises JournalChanged instead of
 * overwriting.
 */
#include "state/journal_internal.h"

#include "log/events.h"
#include "util/messages.h"
#include "util/steppoint.h"
#include "util/wallclock.h"

#include <QDateTime>
#include <algorithm>
#include <sqlite3.h>

namespace state {

using detail::dropCurrentDraft;
using detail::patientColumns;
using detail::Reader;
using detail::readRow;
using detail::stageNames;
using detail::utf8;

namespace {
// The inverse of stageName: the position of the name in stageNames is the value of the enum. The
// two must keep the same order, or stages read back would differ from those written.
Stage stageOf(const std::string &name)
{
    // Five is the number of names the CHECK on patient.stage allows; a new stage has to be added
    // there, in stageNames, in the enum and in this bound together.
    for (int i = 0; i < 5; ++i)
        if (name == stageNames[i])
            return Stage(i);
    return Stage::SetAside; // the CHECK of the table keeps anything else out
}

// Local time as ISO text to the second, such as 2024-05-01T09:30:00. It carries no zone offset, so
// it serves to be shown, not to order events across a clock change; changed_ms is kept as a number
// beside it.
std::string localNow()
{
    return QDateTime::fromMSecsSinceEpoch(util::wallClockMs()).toString(Qt::ISODate).toStdString();
}
} // namespace

const char *stageName(Stage stage) { return stageNames[int(stage)]; }

// Columns are taken by position, so the order here and in patientColumns must change together.
// Only the patient's own table row is read: values and written tries stay empty until readValues
// and readWritten fill them.
Patient detail::readRow(sqlite::Statement &s, bool &readable)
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
    // The braces nest as row id, then attachment id and since, then the written tries, which live
    // in tables of their own and start out empty.
    p.row = {r(10), {r(11), r(12)}, {}};
    p.reason = r(13);
    p.anyDatabase = s.integer(14) != 0;
    p.correction = s.integer(15) != 0;
    // Taken last, once every text column has gone through r. The integers and the stage are read
    // from the statement directly and do not count towards it.
    readable = r.ok;
    return p;
}

// ---- reading

void detail::readValues(sqlite::Database &d, Patient &p)
{
    // The order of position is the order writeValues was given, so the values come back in the
    // sequence they were saved in.
    sqlite::Statement s(d, "SELECT column_name, value FROM patient_value WHERE patient = ? ORDER BY position");
    s.bind(1, p.number);
    p.values.clear();
    while (s.step()) {
        Reader r{s};
        util::FieldValue v{r(0), r(1)};
        // One unreadable value fails the whole patient. Skipping it would hand on a patient that
        // looks complete but lacks a column.
        if (!r.ok)
            throw sqlite::Error("a value does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
        p.values.push_back(std::move(v));
    }
}

// Rebuilds the tries with two statements: the outer one walks noted_try in order, the inner one is
// run again for each try to collect its values.
void detail::readWritten(sqlite::Database &d, Patient &p)
{
    // Cleared before the early return, so that a patient without a row comes out with no tries
    // even if the caller's object still held some.
    p.row.written.clear();
    if (p.row.empty())
        return;
    sqlite::Statement t(d, "SELECT try, deployment FROM noted_try WHERE patient = ? ORDER BY try");
    sqlite::Statement v(d, "SELECT column_name, value FROM noted_value WHERE patient = ? AND try = ? "
                              "ORDER BY position");
    t.bind(1, p.number);
    while (t.step()) {
        Reader r{t};
        Written w{r(1), {}};
        // The try number is bound from the outer row still being stepped, so t must not be reset
        // before the loop ends.
        v.bind(1, p.number).bind(2, t.integer(0));
        Reader rv{v};
        while (v.step())
            w.values.push_back({rv(0), rv(1)});
        // SQLite refuses new bindings on a statement that was stepped and not reset, so the next
        // try needs this before its own bind.
        v.reset();
        if (!r.ok || !rv.ok)
            throw sqlite::Error("a noted value does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
        p.row.written.push_back(std::move(w));
    }
}

// Replaces all noted tries of the patient by the given list; an empty list just removes them,
// which is how storedLocked and dropChecked use it. Run it inside a transaction, since between the
// delete and the last insert the tries are incomplete.
void detail::writeWritten(sqlite::Database &d, std::int64_t number, const std::vector<Written> &written)
{
    // The rows of noted_value go through ON DELETE CASCADE, which SQLite applies only while
    // foreign keys are enabled on the connection. Left behind, they would collide with the primary
    // keys inserted below.
    sqlite::Statement del(d, "DELETE FROM noted_try WHERE patient = ?");
    del.bind(1, number).run();
    sqlite::Statement t(d, "INSERT INTO noted_try (patient, try, deployment) VALUES (?, ?, ?)");
    sqlite::Statement v(d, "INSERT INTO noted_value (patient, try, position, column_name, value) "
                              "VALUES (?, ?, ?, ?, ?)");
    // Tries are numbered anew from 0 in list order, and positions start at 0 within each try: two
    // tries with two values and one value give the keys (0,0), (0,1) and (1,0).
    std::int64_t n = 0;
    for (const Written &w : written) {
        t.bind(1, number).bind(2, n).bind(3, utf8(w.deploymentNumber)).run();
        std::int64_t position = 0;
        for (const util::FieldValue &fv : w.values)
            v.bind(1, number).bind(2, n).bind(3, position++).bind(4, utf8(fv.column)).bind(5, utf8(fv.value)).run();
        ++n;
    }
}

// Replaces the whole set rather than merging, so a column absent from values is gone afterwards.
// The key is the position, not the column name, so a name occurring twice is stored twice. Like
// writeWritten, it belongs inside a transaction.
void detail::writeValues(sqlite::Database &d, std::int64_t number, const util::Values &values)
{
    sqlite::Statement del(d, "DELETE FROM patient_value WHERE patient = ?");
    del.bind(1, number).run();
    sqlite::Statement ins(d, "INSERT INTO patient_value (patient, position, column_name, value) VALUES (?, ?, ?, ?)");
    std::int64_t position = 0;
    for (const util::FieldValue &v : values) {
        ins.bind(1, number).bind(2, position++).bind(3, utf8(v.column)).bind(4, utf8(v.value));
        ins.run();
    }
}

// The detail functions work on whatever database they are given; these members fix it to db().
void Journal::readValues(Patient &p) { detail::readValues(db(), p); }
void Journal::readWritten(Patient &p) { detail::readWritten(db(), p); }
void Journal::writeValues(std::int64_t number, const util::Values &values) { detail::writeValues(db(), number, values); }
void Journal::writeWritten(std::int64_t number, const std::vector<Written> &written)
{
    detail::writeWritten(db(), number, written);
}

// Puts a patient together from its three parts: the table row, the values and the noted tries. It
// returns a complete patient or throws, both for an unknown number and for a part that does not
// read.
Patient Journal::readPatient(std::int64_t number)
{
    sqlite::Statement s(db(), std::string("SELECT ") + patientColumns + " FROM patient WHERE number = ?");
    s.bind(1, number);
    if (!s.step())
        throw sqlite::Error("no such patient", SQLITE_NOTFOUND, SQLITE_NOTFOUND);
    bool readable = true;
    Patient p = readRow(s, readable);
    // The row has been copied into p, so the statement is released before further queries run on
    // the same connection.
    s.reset();
    if (!readable)
        throw sqlite::Error("the patient does not read", SQLITE_MISMATCH, SQLITE_MISMATCH);
    readValues(p);
    readWritten(p);
    return p;
}

// Finds the patient shown at this station, if there is one. The unique index patient_in_mask
// allows one patient to a station, so a single step is enough.
std::optional<Patient> Journal::maskPatientLocked()
{
    // An empty station marks a patient that has left the mask. The second condition keeps an empty
    // option from matching all of those, and it is also the condition of the partial index, which
    // SQLite needs to see in the query to use that index.
    sqlite::Statement s(db(), "SELECT number FROM patient WHERE station = ? AND station <> ''");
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
    std::optional<Patient> p = guarded(util::msg::journalReadStep, [&] { return maskPatientLocked(); });
    // Stored, though the disk has not taken it yet: it left the mask.
    if (p && std::any_of(owed_.begin(), owed_.end(), [&](const Owed &o) { return o.stored == p->number; }))
        return std::nullopt;
    return p;
}

// ---- the mask's patient

Patient Journal::press(const std::string &deploymentNumber, const util::Values &values, const db::Identity &attached)
{
    std::lock_guard lock(m_);
    // Nothing is written yet: the draft holds what was typed, and the patient
    // goes into the journal with its row noted, in the one synced write before
    // the commit (or when it is kept). A press that goes no further leaves
    // nothing behind.
    return guarded(util::msg::journalPressStep, [&] {
        // A patient already in the mask keeps its number and version, so a later write updates it;
        // a new one has number 0, which makes writePatient insert it.
        std::optional<Patient> p = maskPatientLocked();
        if (!p) {
            p = Patient{};
            p->station = options_.station;
        }
        // A noted row is completed where it is: its database stays.
        if (p->row.empty())
            p->database = attached;
        // A correction stays in the deployment of its row.
        if (!p->correction)
            p->deploymentNumber = deploymentNumber;
        p->savedAt = localNow();
        p->values = values;
        return *p;
    });
}

// The patient as the clerk confirmed it last (a new one is added), in
// `stage` at `station`; compares its version, so that what another process
// changed meanwhile is never overwritten.
void Journal::writePatient(sqlite::Database &d, Patient &p, Stage stage, const std::string &station)
{
    // Number 0 means not in the journal yet. The columns not named in the insert, such as
    // discarded, any_database and claim, take the defaults of the schema.
    if (p.number == 0) {
        sqlite::Statement s(d, "INSERT INTO patient (stage, station, deployment, saved_at, db_connection, db_created, "
                               "db_name, row_id, attachment_id, attachment_since, changed_ms, correction) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, stageName(stage)).bind(2, utf8(station)).bind(3, utf8(p.deploymentNumber)).bind(4, utf8(p.savedAt));
        s.bind(5, utf8(p.database.connection)).bind(6, utf8(p.database.created)).bind(7, utf8(p.database.name));
        s.bind(8, utf8(p.row.id)).bind(9, utf8(p.row.attachment.id)).bind(10, utf8(p.row.attachment.since));
        s.bind(11, now()).bind(12, std::int64_t(p.correction)).run();
        // The number and version are set before the transaction commits, so callers pass a copy or
        // keep one to go back to: after a rollback this number would name no patient.
        p.number = d.lastInsertRowid();
        p.version = 1;
    } else {
        // Example: two processes hold version 4. The first update matches and leaves version 5;
        // the second still asks for version 4, changes no row and throws. The condition on stage
        // likewise refuses a patient that is done, set aside or already owes its notice. The
        // correction flag is not rewritten, as it is fixed at the insert.
        sqlite::Statement s(d, "UPDATE patient SET stage = ?, station = ?, deployment = ?, saved_at = ?, "
                               "db_connection = ?, db_created = ?, db_name = ?, row_id = ?, attachment_id = ?, "
                               "attachment_since = ?, version = version + 1, changed_ms = ? "
                               "WHERE number = ? AND version = ? AND stage IN ('to store', 'row noted')");
        s.bind(1, stageName(stage)).bind(2, utf8(station)).bind(3, utf8(p.deploymentNumber)).bind(4, utf8(p.savedAt));
        s.bind(5, utf8(p.database.connection)).bind(6, utf8(p.database.created)).bind(7, utf8(p.database.name));
        s.bind(8, utf8(p.row.id)).bind(9, utf8(p.row.attachment.id)).bind(10, utf8(p.row.attachment.since));
        s.bind(11, now()).bind(12, p.number).bind(13, p.version).run();
        if (d.changes() != 1)
            throw JournalChanged();
        // Follows version + 1 in the statement, so that the next write with this object matches
        // again.
        ++p.version;
    }
    // After the insert, because the values refer to the patient's number, and in the caller's
    // transaction, so that patient and values change together.
    writeValues(p.number, p.values);
}

// Takes the patient out of the mask with its stage unchanged, by writing it with an empty station.
// The draft of that station goes in the same transaction, so what was typed is held either by the
// draft or by the kept patient.
void Journal::keepLocked(Patient &p)
{
    // Work goes on in a copy, so a failed transaction leaves the caller's patient as it was, still
    // with its station and old version.
    Patient kept = p;
    transact(Sync::Full, [&](sqlite::Database &d) {
        writePatient(d, kept, kept.stage, {});
        dropCurrentDraft(d, utf8(p.station));
        util::step("journal.keep");
    });
    kept.station.clear();
    p = kept;
    eventlog::kept(p.number, p.deploymentNumber, p.row.id);
}

void Journal::keep(Patient &p)
{
    std::lock_guard lock(m_);
    guarded(util::msg::journalKeepStep, [&] { keepLocked(p); });
}

// Empties the station's mask in two steps whose order matters: the update clears the station of
// whatever is left, so the delete has to pick out its patients first. A patient without a row id
// is deleted, and so is a correction, with or without one; a new patient with a noted row stays,
// marked discarded.
void Journal::freshLocked()
{
    sqlite::Database &d = db();
    const std::string station = utf8(options_.station);
    sqlite::Statement gone(d, "DELETE FROM patient WHERE station = ? AND station <> '' AND (row_id = '' OR correction = 1)");
    gone.bind(1, station).run();
    // A noted row may be stored: it waits to be checked, never to be stored.
    sqlite::Statement checked(d, "UPDATE patient SET station = '', discarded = 1, version = version + 1, "
                                 "changed_ms = ? WHERE station = ? AND station <> ''");
    checked.bind(1, now()).bind(2, station).run();
    dropCurrentDraft(d, station);
}

// A failure is logged and owed instead of thrown, so the caller can go on with an empty mask.
void Journal::fresh()
{
    std::lock_guard lock(m_);
    try {
        transact(Sync::Normal, [&](sqlite::Database &) {
            freshLocked();
            util::step("journal.fresh");
        });
    } catch (const std::exception &e) {
        // The mask is empty already: what the journal says of it follows as soon as it can.
        eventlog::journalFailed(util::msg::journalFreshStep, e.what());
        owe(&e, [this] { freshLocked(); });
    }
}

// ---- every patient

void Journal::noteRow(Patient &p, const NotedRow &row)
{
    // The caller's patient takes the new row, stage, number and version only after the commit;
    // until then everything happens in noted.
    std::lock_guard lock(m_);
    Patient noted = p;
    noted.row = row;
    guarded(util::msg::journalNoteStep, [&] {
        // "To store" and "row noted" at once, synced: the one write of a save
        // before its commit goes out.
        transact(Sync::Full, [&](sqlite::Database &d) {
            // Must come before writeWritten: for a new patient the insert here provides the number
            // the tries refer to. The station is passed on, so the patient stays in the mask.
            writePatient(d, noted, Stage::RowNoted, noted.station);
            writeWritten(noted.number, row.written);
            util::step("journal.note");
        });
    });
    noted.stage = Stage::RowNoted;
    p = noted;
}

// Records that the row is in the database, inside the caller's transaction. A correction that
// needs no notice goes straight to done; everything else comes to owe a notice. Apart from the
// number and version writePatient may assign, p is left alone, and the caller brings it up to date
// after the commit.
void Journal::storedLocked(Patient &p, const std::string &rowId, bool *dropped, const std::string &rowDeployment)
{
    sqlite::Database &d = db();
    if (p.number == 0)
        writePatient(d, p, Stage::ToStore, p.station); // stored without a note (nothing was on its way)
    if (p.correction && !options_.correctionNotice) {
        // The server hears of new patients only: a correction is done once stored.
        sqlite::Statement s(d, "UPDATE patient SET stage = 'done', station = '', row_id = ?, claim = '', "
                               "version = version + 1, changed_ms = ? WHERE number = ? AND version = ?");
        s.bind(1, utf8(rowId)).bind(2, now()).bind(3, p.number).bind(4, p.version).run();
        if (d.changes() != 1)
            throw JournalChanged();
        // No notice will follow that could take the values and tries away later, so they go now.
        sqlite::Statement values(d, "DELETE FROM patient_value WHERE patient = ?");
        values.bind(1, p.number).run();
        writeWritten(p.number, {});
        if (!p.station.empty())
            dropCurrentDraft(d, utf8(p.station));
        util::step("journal.stored");
        return;
    }
    // The notice names the deployment the row is in: a row found stored holds
    // what an earlier try wrote, which may have been another deployment.
    sqlite::Statement s(d, "UPDATE patient SET stage = 'notice owed', station = '', row_id = ?, discarded = 0, "
                           "deployment = ?, "
                           "notice_order = (SELECT COALESCE(MAX(notice_order), 0) + 1 FROM patient), claim = ?, "
                           "claim_station = ?, claim_until = 0, version = version + 1, changed_ms = ? "
                           "WHERE number = ? AND version = ?");
    // The new notice gets the highest order so far plus one, counted over all patients: after 41
    // comes 42, and in an empty sequence COALESCE makes it 1. With no deployment given for the
    // row, the patient's own is used.
    s.bind(1, utf8(rowId)).bind(2, utf8(rowDeployment.empty() ? p.deploymentNumber : rowDeployment));
    s.bind(3, life_->name()).bind(4, utf8(options_.station));
    s.bind(5, now()).bind(6, p.number).bind(7, p.version).run();
    if (d.changes() != 1)
        throw JournalChanged();
    // Stored: the patient's values are the database's now. They go with the
    // notice's arrival, off the clerk's path.
    if (!p.station.empty())
        dropCurrentDraft(d, utf8(p.station));
    // Bounded: beyond the limit the oldest notice goes.
    sqlite::Statement count(d, "SELECT COUNT(*) FROM patient WHERE stage = 'notice owed'");
    count.step();
    const std::int64_t owed = count.integer(0);
    count.reset();
    // With a limit of 100 and 101 notices owed, the excess is 1 and the patient with the lowest
    // notice_order loses its notice.
    if (owed > options_.noticeLimit) {
        // Values and tries are deleted before the stage changes, because each statement finds its
        // patients by 'notice owed'. After the update below, the same subquery would pick the next
        // oldest ones.
        for (const char *sql : {"DELETE FROM patient_value WHERE patient IN (SELECT number FROM patient WHERE "
                                "stage = 'notice owed' ORDER BY notice_order LIMIT ?)",
                                "DELETE FROM noted_try WHERE patient IN (SELECT number FROM patient WHERE "
                                "stage = 'notice owed' ORDER BY notice_order LIMIT ?)"}) {
            sqlite::Statement gone(d, sql);
            gone.bind(1, owed - options_.noticeLimit).run();
        }
        sqlite::Statement drop(d, "UPDATE patient SET stage = 'done', reason = 'notice dropped', changed_ms = ? "
                                  "WHERE number IN (SELECT number FROM patient WHERE stage = 'notice owed' "
                                  "ORDER BY notice_order LIMIT ?)");
        drop.bind(1, now()).bind(2, owed - options_.noticeLimit).run();
        if (dropped)
            *dropped = true;
    }
    util::step("journal.stored");
}

// Reports the outcome by its result: Yes when committed, Stale when another process changed the
// patient first, Owed when the journal failed and the record is to follow. Only a patient without
// a number makes a failure surface through guarded.
Journal::Recorded Journal::stored(Patient &p, const std::string &rowId, bool *dropped,
                                  const std::string &rowDeployment)
{
    std::lock_guard lock(m_);
    if (dropped)
        *dropped = false;
    // Set before the copy is taken, so that the retry and the notice from memory carry the row's
    // deployment too. That is why storedLocked is given an empty one below.
    if (!rowDeployment.empty())
        p.deploymentNumber = rowDeployment;
    const Patient before = p; // as it is until this commits
    // A correction lost to a power cut would be applied again over what
    // another station changed since (and set aside as changed): synced.
    const Sync sync = p.correction ? Sync::Full : Sync::Normal;
    const bool noticeOwed = !p.correction || options_.correctionNotice;
    try {
        transact(sync, [&](sqlite::Database &) { storedLocked(p, rowId, dropped, {}); });
    } catch (const JournalChanged &) {
        // Undoes a number or version that storedLocked assigned to p in the transaction that
        // failed.
        p = before;
        return Recorded::Stale;
    } catch (const std::exception &e) {
        // Restored before the test on the number: an insert that did not commit may already have
        // put one into p, and the test would then take the patient for one the journal holds.
        p = before;
        // A patient the journal never held (nothing was noted before its
        // commit) has no number to owe a notice by.
        if (p.number == 0)
            guarded(util::msg::journalStoredStep, [&] { std::rethrow_exception(std::current_exception()); });
        // The row is in the database whatever the disk says: this follows as
        // soon as it can, and the notice leaves from memory meanwhile.
        eventlog::journalFailed(util::msg::journalStoredStep, e.what());
        // The lambda owns a copy, as p belongs to the caller and changes right below; it is
        // mutable because storedLocked may write to that copy.
        owe(&e, [this, copy = before, rowId]() mutable { storedLocked(copy, rowId, nullptr, {}); },
            noticeOwed ? std::optional<Notice>(Notice{p.number, p.deploymentNumber}) : std::nullopt, {}, p.number);
        p.stage = noticeOwed ? Stage::NoticeOwed : Stage::Done;
        p.station.clear();
        p.row.id = rowId;
        return Recorded::Owed;
    }
    p.stage = noticeOwed ? Stage::NoticeOwed : Stage::Done;
    p.station.clear();
    p.row.id = rowId;
    p.values.clear();
    // Matches the one version + 1 in storedLocked. A patient inserted there starts at version 1,
    // the update makes it 2, and this takes p from 1 to 2 as well.
    ++p.version;
    return Recorded::Yes;
}

// Splits one patient in two in a single transaction: p is recorded as stored with the deployment
// of its row, while the values confirmed for it go to a new patient set aside under the same row
// id. The result is the number of that new patient.
std::int64_t Journal::storedAside(Patient &p, const std::string &rowId, const std::string &rowDeployment,
                                  const std::string &reason)
{
    std::lock_guard lock(m_);
    const Patient before = p;
    std::int64_t aside = 0;
    guarded(util::msg::journalAsideStep, [&] {
        transact(Sync::Full, [&](sqlite::Database &d) {
            // The values go to a patient of their own, with the row noted and
            // what its tries wrote: released, the drain finds the row stored
            // and completes it with them.
            sqlite::Statement s(d, "INSERT INTO patient (stage, deployment, saved_at, db_connection, db_created, "
                                   "db_name, row_id, attachment_id, attachment_since, reason, changed_ms, correction) "
                                   "VALUES ('set aside', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, utf8(before.deploymentNumber)).bind(2, utf8(before.savedAt));
            s.bind(3, utf8(before.database.connection)).bind(4, utf8(before.database.created));
            s.bind(5, utf8(before.database.name)).bind(6, utf8(rowId)).bind(7, utf8(before.row.attachment.id));
            s.bind(8, utf8(before.row.attachment.since)).bind(9, utf8(reason)).bind(10, now());
            s.bind(11, std::int64_t(before.correction)).run();
            // Read before storedLocked runs, since that may insert a patient of its own and change
            // the last row id.
            aside = d.lastInsertRowid();
            writeValues(aside, before.values);
            writeWritten(aside, before.row.written);
            storedLocked(p, rowId, nullptr, rowDeployment);
        });
    });
    eventlog::setAside(aside, before.deploymentNumber, rowId);
    if (!rowDeployment.empty())
        p.deploymentNumber = rowDeployment;
    p.stage = Stage::NoticeOwed;
    p.station.clear();
    p.row.id = rowId;
    p.values.clear();
    ++p.version;
    return aside;
}

void Journal::setAside(Patient &p, const std::string &reason)
{
    std::lock_guard lock(m_);
    Patient aside = p;
    guarded(util::msg::journalAsideStep, [&] {
        transact(Sync::Full, [&](sqlite::Database &d) {
            // Inserted with an empty station, so it never takes the station's place in the unique
            // index. It gets version 1, which the update below expects and raises to 2.
            if (aside.number == 0)
                writePatient(d, aside, Stage::ToStore, {}); // pressed, never written: it comes in to be set aside
            sqlite::Statement s(d, "UPDATE patient SET stage = 'set aside', station = '', reason = ?, claim = '', "
                                   "claim_until = 0, version = version + 1, changed_ms = ? "
                                   "WHERE number = ? AND version = ?");
            s.bind(1, utf8(reason)).bind(2, now()).bind(3, aside.number).bind(4, aside.version).run();
            if (d.changes() != 1)
                throw JournalChanged();
            // The station in the copy is still the old one, although the table row has lost it,
            // and so names the draft to drop.
            if (!aside.station.empty())
                dropCurrentDraft(d, utf8(aside.station));
            util::step("journal.aside");
        });
    });
    // Brings over the number and version a first insert assigned; the increment further down then
    // accounts for the update.
    p = aside;
    eventlog::setAside(p.number, p.deploymentNumber, p.row.id);
    p.stage = Stage::SetAside;
    p.station.clear();
    p.reason = reason;
    ++p.version;
}

// Ties a patient that may go into any database to the one attached. The condition any_database = 1
// lets this happen once: a second call matches no row and throws JournalChanged, even with the
// right version.
void Journal::bindDatabase(Patient &p, const db::Identity &attached)
{
    std::lock_guard lock(m_);
    guarded(util::msg::journalBindStep, [&] {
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
    });
    p.database = attached;
    p.anyDatabase = false;
    ++p.version;
}

// Closes a patient whose row was found not to be stored. The table row remains as done with its
// reason, while its values and tries are deleted in the same transaction.
void Journal::dropChecked(Patient &p)
{
    std::lock_guard lock(m_);
    guarded(util::msg::journalCheckedStep, [&] {
        transact(Sync::Normal, [&](sqlite::Database &d) {
            sqlite::Statement s(d, "UPDATE patient SET stage = 'done', reason = 'not stored', claim = '', "
                                   "version = version + 1, changed_ms = ? WHERE number = ? AND version = ?");
            s.bind(1, now()).bind(2, p.number).bind(3, p.version).run();
            if (d.changes() != 1)
                throw JournalChanged(); // another process decided about it meanwhile
            sqlite::Statement values(d, "DELETE FROM patient_value WHERE patient = ?");
            values.bind(1, p.number).run();
            writeWritten(p.number, {});
            util::step("journal.checked");
        });
    });
    p.stage = Stage::Done;
    ++p.version;
}

} // namespace state
