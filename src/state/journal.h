#pragma once
// The station's journal: every patient from the press of "Speichern" until its
// notice has reached the QAV server's host, and the draft of the mask, in one
// SQLite database in the user's data folder (owner-only, WAL). This class owns
// every transition of a patient; each is one SQLite transaction, and no other
// code writes a patient's local state.
//
//   stage        the journal holds                         after a restart
//   to store     deployment, values (as data), database    kept: the drain stores it
//   row noted    + the row a commit may have stored and    that row is completed or found stored,
//                the attachment that commit went through   never a second one added
//   notice owed  the deployment number and the row (the    sent once the link is up
//                values until the notice has arrived)
//   done         nothing but the number and the row        (kept a week for support)
//   set aside    everything, and why                       waits for an administrator
//
// "stored" is the transition from to store or row noted to notice owed.
//
// A transition that cannot be written (disk full, an I/O error, no right to
// write) did not happen: it throws JournalError and nothing changed. Two
// transitions follow something that already happened in the world (a commit
// that answered, a notice that left) or on the screen (the mask emptied by
// "Neu"); when they cannot be written they are kept in memory as owed writes,
// done before any later write, and the notice of a stored patient is sent from
// memory meanwhile.
//
// Several processes on one journal are ordered by SQLite's locks. A kept
// patient being stored, and a notice on its way, is claimed by the process
// (state::LifeLock): the claim holds exactly while that process lives, so a
// live one never loses what it is doing and a dead one holds nothing. A
// transition compares the patient's version, so that what another process
// changed meanwhile is never overwritten.
#include "db/connection.h"
#include "mask/drafttext.h"
#include "util/assignments.h"
#include "util/errors.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sqlite {
class Database;
}

namespace state {

class LifeLock;

// A transition could not be written: it did not happen. The text says what
// failed and what to do (Windows-1252).
class JournalError : public util::Error {
public:
    JournalError(const std::string &message, bool diskFault) : util::Error(message), diskFault_(diskFault) {}
    bool diskFault() const { return diskFault_; }

private:
    bool diskFault_;
};

// The patient was changed by another process meanwhile (it took it over):
// this one's transition did not happen and must not.
class JournalChanged : public JournalError {
public:
    JournalChanged();
};

enum class Stage { ToStore, RowNoted, NoticeOwed, Done, SetAside };
// The stage as the journal's file spells it ("to store", "row noted", ...).
const char *stageName(Stage stage);

// What one try wrote into a row.
struct Written {
    std::string deploymentNumber;
    util::Values values;
    bool operator==(const Written &) const = default;
};

// A row of PATIENTEN that a commit whose answer never came may have stored.
// It is this patient's only while it holds what one of the tries on it wrote:
// a database server that died may hand its ID out again.
struct NotedRow {
    std::string id;            // PATIENTEN.ID
    db::Attachment attachment; // the attachment the last commit went through
    std::vector<Written> written;
    bool empty() const { return id.empty(); }
    bool operator==(const NotedRow &) const = default;
};

struct Patient {
    std::int64_t number = 0;  // the journal's number of the patient
    std::int64_t version = 0; // changes with every transition
    Stage stage = Stage::ToStore;
    std::string station;      // the station whose mask it is in; empty: kept (it waits)
    bool discarded = false;   // "Neu" after its row was noted: only found stored, never stored anew
    bool anyDatabase = false; // of no known database, released into the one attached next
    std::string deploymentNumber;
    std::string savedAt;      // local time of the last "Speichern"
    util::Values values;      // column and value, as last confirmed
    db::Identity database;    // the database it belongs to (empty: unknown: never stored anywhere)
    NotedRow row;
    std::string reason;       // set aside: why
    // A correction of a stored row: its row is known from the start, the
    // first of its tries is what the row held when it was loaded, and it is
    // never stored as a new row (gone or changed meanwhile, it is set aside).
    bool correction = false;
    bool waiting() const { return station.empty() && (stage == Stage::ToStore || stage == Stage::RowNoted); }
    // Its noted row holds what one of its tries wrote; when each of them wrote
    // what was confirmed last, so does the row (once it is there).
    bool rowHoldsItsValues() const
    {
        const Written latest{deploymentNumber, values};
        return !row.written.empty() &&
               std::all_of(row.written.begin(), row.written.end(), [&](const Written &w) { return w == latest; });
    }
};

// A notice this process may send now.
struct Notice {
    std::int64_t patient = 0;
    std::string deploymentNumber;
    bool operator==(const Notice &) const = default;
};

// A damaged journal set aside (renamed beside the journal), and what of it
// still read and was taken into the journal: each patient once, in the stage
// it read in; one whose values or noted tries do not read whole is set aside
// for an administrator, since its state is not certain.
struct Salvage {
    std::string file;    // the set-aside file's name, in the data folder
    std::int64_t atMs = 0;
    int patients = 0;    // kept or the mask's, waiting to be stored or checked
    int notices = 0;     // owed notices
    int noted = 0;       // of those patients: with a noted row
    int aside = 0;       // set aside (as they were, or not read whole)
    int unreadable = 0;  // patients that did not read at all
    std::string failure; // why nothing (more) read, when it stopped early
};

struct JournalOptions {
    // The mask's patient and the draft belong to a station: the window, or
    // one headless station of a load run among others on one journal.
    std::string station = "window";
    // How many notices may be owed; beyond, the oldest goes.
    int noticeLimit = 1000;
    int busyTimeoutMs = 5000;
    // Another SQLite VFS than the default one (tests inject faults through one).
    const char *vfs = nullptr;
    // A stored correction owes a notice too (servers that reread on one).
    bool correctionNotice = false;
};

class Journal {
public:
    // Opens (or creates) the journal; a journal that cannot be opened now is
    // tried again at its next use (every use throws JournalError meanwhile).
    explicit Journal(QString file, JournalOptions options = {});
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    static QString fileIn(const QString &dataDir);
    const QString &file() const { return file_; }
    const std::string &station() const { return options_.station; }
    // Why the journal could not be opened (empty: it is open).
    std::string openFailure();

    // ---- the mask's patient (this station's)
    std::optional<Patient> maskPatient();
    // "Speichern": the mask's patient is to store with these values, in the
    // deployment chosen now. A new patient belongs to the database attached; a
    // noted row stays, and with it the database it is in.
    Patient press(const std::string &deploymentNumber, const util::Values &values, const db::Identity &attached);
    // "Ja" (or a mask patient without its mask after a restart): it leaves the
    // mask and waits to be stored; the draft goes with it. Durable.
    void keep(Patient &p);
    // "Neu": the mask's patient is given up with the draft. A noted row stays
    // to be checked (found stored: its notice is owed; never stored anew).
    // A correction goes whole: its row is stored either way. Owed when it
    // cannot be written (the mask is empty already).
    void fresh();
    // A stored row opened in the mask to be corrected: the mask's patient is
    // a correction of row `rowId` in `deploymentNumber`, whose values were
    // `loaded` (the row's written state). The mask's earlier patient and
    // draft are given up as with fresh(). Durable: a restart restores the
    // correction, never a new patient.
    Patient openCorrection(const std::string &deploymentNumber, const std::string &rowId, const util::Values &loaded,
                           const db::Identity &attached);
    // The row of a correction was changed by another station, and the clerk
    // reloaded it: what it holds now is what the correction changes. Durable.
    void rebase(Patient &p, const util::Values &rowNow);
    void setCorrectionNotice(bool on);

    // ---- every patient
    // Right before a commit (on the database worker): the row it will store.
    // Durable; throws JournalError when it cannot be written or when the
    // patient changed meanwhile (another process took it over), so that the
    // commit never goes out.
    void noteRow(Patient &p, const NotedRow &row);
    enum class Recorded { Yes, Owed, Stale };
    // The row is in the database: stored, its notice owed (a mask patient
    // leaves the mask and the draft goes). Stale: the patient was changed by
    // another process (which owes the notice); nothing written. Owed: the disk
    // refused: kept in memory, its notice among those to send.
    // `dropped` is set when the oldest notice made room.
    // A patient the journal does not hold yet (pressed, nothing noted) is added.
    // `rowDeployment`: the deployment the row is in when it was found stored
    // by an earlier try (the notice names it); empty: the patient's own.
    Recorded stored(Patient &p, const std::string &rowId, bool *dropped = nullptr,
                    const std::string &rowDeployment = {});
    // The row is in the database, but the values last confirmed could not be
    // written into it (`reason`): its notice is owed as for stored, and those
    // values are kept for an administrator as a patient of their own, set
    // aside with that row noted (released, they complete it). One durable
    // transaction; the number of the set-aside patient.
    std::int64_t storedAside(Patient &p, const std::string &rowId, const std::string &rowDeployment,
                             const std::string &reason);
    // Kept for an administrator: never stored by the client. Durable.
    void setAside(Patient &p, const std::string &reason);
    // A discarded patient whose row is not in the database: nothing is owed.
    void dropChecked(Patient &p);
    // A released patient of no known database belongs to the one attached now. Durable.
    void bindDatabase(Patient &p, const db::Identity &attached);

    // ---- the drain
    // The oldest waiting patient not in `skip` and not claimed by a live
    // process, claimed for this one. Nothing when none.
    std::optional<Patient> claimNext(const std::set<std::int64_t> &skip = {});
    // A claimed patient goes back (not stored this time); its noted row stays.
    void release(Patient &p);
    // The counts are `unknown` when the journal cannot be read: never "none".
    static constexpr int unknown = -1;
    // Kept patients waiting to be stored (not those only to be checked).
    int waiting();
    // Kept patients to be stored or checked.
    int toDrain();
    int setAsideCount();
    int setAsideDrafts();

    // ---- notices
    // The notices this process may send now, oldest first (claimed for it),
    // those of owed writes included.
    std::vector<Notice> claimNotices();
    // Their bytes reached the server's host: done.
    void noticesLeft(const std::vector<std::int64_t> &patients);
    int noticesOwed();

    // ---- the draft
    std::optional<mask::Draft> draft();
    // `untouched`: nothing typed (or all of it taken back): no draft is kept,
    // unless the mask's patient is there, whose draft then shows the mask as it is.
    void writeDraft(const mask::Draft &draft, bool untouched = false);
    // A draft of another mask: kept apart for an administrator; its number.
    std::int64_t setDraftAside();

    // ---- what an administrator sees and does
    // Every patient (with its values), in the order of their numbers.
    std::vector<Patient> patients(bool withDone = false);
    // A set-aside patient waits to be stored again; when it belonged to no
    // known database, to the one the client attaches next. False: no such patient.
    bool releaseSetAside(std::int64_t number);
    // Damaged journals set aside and what was salvaged from each (oldest
    // first), and those this process found that nobody was told of yet.
    std::vector<Salvage> salvaged();
    std::vector<Salvage> takeDamage();

    // The journal's file was removed and no new one could be made where it
    // was: what it holds lives only in this process until it can (the folder
    // back, the disk writable again), and goes when the process ends.
    bool stranded();

    // Owed writes not yet on disk, and why the disk refused the latest of them
    // (in words a clerk can act on: full, an I/O error, no right, locked).
    int owedWrites();
    std::string owedCause();
    // Tries the owed writes now; true when none is left.
    bool writeOwed();

    // ---- carrying over files of an earlier version
    bool imported(const std::string &file, const std::string &digest);
    // One imported file's patient (a kept one, a notice, the mask's) with the
    // file's name and digest, in one transaction. Durable.
    // False: that file was taken in already (by another process on the
    // journal, meanwhile): nothing was written.
    bool importPatient(Patient &p, const std::string &file, const std::string &digest);
    bool importDraft(const mask::Draft &draft, const std::string &file, const std::string &digest);
    bool importNothing(const std::string &file, const std::string &digest);

    // Tests: the underlying connection (reads only).
    sqlite::Database *connectionForTests();

private:
    enum class Sync { Full, Normal };
    // The connection's synchronous setting, changed only when a transition needs the other.
    void setSync(sqlite::Database &d, Sync sync);
    Sync sync_ = Sync::Full;
    sqlite::Database &db();
    void open();
    void openOnce();
    void upgradeSchema(sqlite::Database &d);
    QString setDamagedAside();
    void salvagePending();
    Salvage salvageFrom(const QString &damaged);
    // The file at the journal's path is still the one open; when it was
    // removed or replaced, the journal moves to a new file there (keeping what
    // the open connection still reads) and the transition is refused as the
    // disk's fault.
    void requireSameFile(bool durable);
    // The same check for any use: moves on (true) when the file is gone.
    bool movedOn();
    void moveToNewFile();
    struct Opened {
        std::uint64_t device = 0, file = 0;
        bool known = false;
    } opened_;
    std::vector<Salvage> damage_; // found by this process, not yet told
    bool vanishedUntold_ = false;  // the file was gone, and no step was refused for it yet
    // Both are defined in journal_internal.h, for the files of this class.
    template <typename F> auto transact(Sync sync, F &&work);
    template <typename F> auto guarded(const char *step, F &&work);
    void replayOwed();
    // `why`: the disk's refusal (none: it follows an owed write and waits for it).
    void owe(const std::exception *why, std::function<void()> write, std::optional<Notice> notice = {},
             std::vector<std::int64_t> left = {}, std::int64_t stored = 0);
    std::string owedCause_;
    [[noreturn]] void fail(const std::exception &e, const char *what);
    void readValues(Patient &p);
    void writeValues(std::int64_t number, const util::Values &values);
    void readWritten(Patient &p);
    void writeWritten(std::int64_t number, const std::vector<Written> &written);
    Patient readPatient(std::int64_t number);
    void writePatient(sqlite::Database &d, Patient &p, Stage stage, const std::string &station);
    std::optional<Patient> maskPatientLocked();
    void keepLocked(Patient &p);
    void storedLocked(Patient &p, const std::string &rowId, bool *dropped, const std::string &rowDeployment);
    void noticesLeftLocked(const std::vector<std::int64_t> &patients);
    void freshLocked();
    std::int64_t now() const;

    QString file_;
    JournalOptions options_;
    std::unique_ptr<LifeLock> life_; // this process's claims hold while it lives
    std::unique_ptr<sqlite::Database> db_;
    std::recursive_mutex m_;
    struct Owed {
        std::function<void()> write;
        std::optional<Notice> notice;   // a stored patient's, sent from memory meanwhile
        std::vector<std::int64_t> left; // patients whose notice this write records as arrived
        std::int64_t stored = 0;        // the patient this write records as stored
    };
    std::deque<Owed> owed_;
    std::set<std::int64_t> leftInMemory_; // notices that arrived while the journal could not say so
};

} // namespace state
