#pragma once
// The patient desk: what "Speichern" and "Neu" do, and what becomes of a
// patient the database does not take now. It checks before a save, keeps the
// row of a save whose commit's answer never came, decides each outcome of a
// save (stored, kept for later, refused, set aside, asked), stores the kept
// patients when the database is back and asks before the program ends. The
// window is reached only through the view: the order of boxes and disk writes
// is decided here.
#include "control/view.h"
#include "session/databasesession.h"
#include "session/outboxdrain.h"
#include "state/outbox.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace control {

class NoticeCourier;

class PatientDesk : public QObject {
    Q_OBJECT
public:
    // `dataDir` holds the note of a pending row, `outboxDir` the kept patients;
    // `maskColumns` names the columns of the mask the client runs with.
    PatientDesk(session::DatabaseSession &database, NoticeCourier &courier, View &view, const QString &dataDir,
                const QString &outboxDir, std::function<std::vector<std::string>()> maskColumns,
                QObject *parent = nullptr);
    ~PatientDesk() override;

    // "Speichern": stores the mask's patient in the chosen deployment. Returns
    // whether a save started; throws util::Error for what stops it beforehand.
    bool save();
    // "Neu": the mask empties, and a pending row of its patient means nothing any more.
    void fresh();
    bool saving() const { return saving_; }
    // What a save's result does: confirm and owe its notice, keep it for later
    // (asked), keep the patient in the mask, or set it aside.
    void finish(const patient::Record &record, const session::SaveResult &r);

    // At start, after the draft was put back: a pending row noted for the
    // restored patient is taken up again; without that patient it is dropped.
    void restorePending(bool draftRestored);
    // The row a save whose commit's answer never came may have stored, for the
    // patient in the mask (empty when there is none).
    const patient::PendingRow &pending() const { return pending_; }

    // Before the program ends: what waits stays on disk either way; the user
    // decides whether to go now. False: stay.
    bool askBeforeClosing(int owedNotices);
    // The program ends: a save still running may answer for up to `limitMs`.
    // What it answers is recorded without asking or showing anything: stored,
    // its notice is owed and the draft goes; anything else leaves the patient
    // in the draft with its row noted, as the next start takes it up. Returns
    // whether no save is running any more.
    bool awaitRunningSave(int limitMs);

    // Stores waiting patients now (when the database is there), or soon.
    void drain();
    void scheduleDrain();
    state::Outbox &outbox() { return outbox_; }
    int waiting() const { return outbox_.count(); }

private:
    void stored(const std::string &number);
    void keepForLater(const patient::Record &record, const session::SaveResult &why);
    void setAside(const patient::Record &record, const std::string &why);
    // The mask's record turns into `record` (the pending note's file), then the
    // draft goes; the caller moves the file on.
    void leaveMask(const state::WaitingRecord &record);
    void keepPending(const patient::PendingRow &row);
    void forgetPending();
    void setSaving(bool on);
    state::WaitingRecord waitingOf(const patient::Record &record, const patient::PendingRow &row) const;
    void owe(const std::string &number);
    void reportWaiting();

    session::DatabaseSession &database_;
    NoticeCourier &courier_;
    View &view_;
    QString pendingFile_;
    std::function<std::vector<std::string>()> maskColumns_;
    state::Outbox outbox_;
    std::unique_ptr<session::OutboxDrainer> drainer_;
    patient::PendingRow pending_;
    bool saving_ = false;
    bool closing_ = false; // the program ends: nothing is shown or asked any more
};

} // namespace control
