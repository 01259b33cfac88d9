#pragma once
// Storing the patients that wait in the outbox: oldest first, each exactly like a
// save, its notice after it, its file removed last. A record is data: its
// columns must be columns of the mask the client runs with now (the only
// trusted source of column names), or it is set aside for an administrator.
#include "db/connection.h"
#include "session/databasesession.h"
#include "session/record.h"
#include "state/outbox.h"
#include "state/patientrecord.h"

#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace patient {

// A kept record ready to be stored, or why it cannot be.
struct Kept {
    std::optional<Record> record;
    state::WaitingRecord waiting; // the record as its file holds it (rewritten with a row noted)
    std::string refusal;        // why it is set aside (Windows-1252), when there is no record
    bool storedAlready = false; // a stored record whose file could not be removed
    // A stored record that has turned into its notice (its deployment number):
    // the notice is owed, nothing is stored.
    std::optional<std::string> noticeOwed;
};

// What a kept record (as read from its file) is to the drain: its columns are
// taken from `maskColumns` (matched ignoring ASCII case; the mask's spelling
// goes into the statement).
Kept keptOf(const state::PatientRecord &kept, const std::vector<std::string> &maskColumns);
// The same for the record in `file`.
Kept readkept(const QString &file, const std::vector<std::string> &maskColumns);
// The record with the row that is about to be committed noted in it.
state::WaitingRecord noted(state::WaitingRecord r, const PendingRow &row);
// What a kept record says about its row, as the save takes it.
PendingRow pendingOf(const state::WaitingRecord &r);

struct DrainReport {
    int stored = 0;
    bool unreachable = false; // stopped because the database cannot be reached
    bool busy = false;        // another process drains this outbox now
    // Set aside (never stored, kept for an administrator), each with why.
    std::vector<std::string> setAside;
    QString failedFile;  // stopped at this record, which stays
    std::string failure; // and this is why
};

// Stores the waiting records of `outbox` in `database`, synchronously (tools
// without a window). The folder is locked for the pass and each record
// claimed before its insert, so that several drainers store each record once.
DrainReport drainoutbox(db::Connection &database, state::Outbox &outbox, const std::vector<std::string> &maskColumns,
                        const std::function<void(const std::string &number)> &stored);

// The folder's lock: held by whoever drains it (stale locks of processes that
// are gone are taken over, and their claims given back).
std::unique_ptr<QLockFile> lockoutbox(state::Outbox &outbox);

} // namespace patient

namespace session {

// The same for the window, through the database worker: one record at a time,
// the window never waiting. The window says what to do with a stored record's
// notice and with reports.
class OutboxDrainer : public QObject {
    Q_OBJECT
public:
    OutboxDrainer(DatabaseSession &database, state::Outbox &outbox,
                  std::function<std::vector<std::string>()> maskColumns, QObject *parent = nullptr);
    ~OutboxDrainer() override;

    // Starts a pass over the waiting records, unless one is under way.
    void drain();
    bool draining() const { return bool(lock_); }

Q_SIGNALS:
    // A record is stored and has turned into its notice in `file` (in place):
    // whoever owes the notices moves that file among them, at once.
    void noticeOwed(const QString &file);
    // A record is stored but could not turn into its notice: the notice is owed
    // now; its file goes right after.
    void stored(const std::string &deploymentNumber);
    // A record was set aside, or a record fails for a reason the client cannot
    // change by trying again; said once per record (Windows-1252).
    void report(const std::string &message);
    // The number of waiting records may have changed.
    void changed();

private:
    void next();
    void finish();
    void storedAndNext(const QString &file, const std::string &number);
    void setAsideAndNext(const QString &file, const std::string &why);

    DatabaseSession &database_;
    state::Outbox &outbox_;
    std::function<std::vector<std::string>()> maskColumns_;
    std::unique_ptr<QLockFile> lock_;
    QString reportedFile_;
    QStringList todo_;          // the waiting records of this pass not yet taken, oldest first
    QSet<QString> skipped_;     // not claimable in this pass
    QSet<QString> unclaimable_; // said so once already
};

} // namespace session
