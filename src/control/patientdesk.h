#pragma once
// The patient desk: what "Speichern" and "Neu" do, and what becomes of a
// patient the database does not take now. It checks before a save, decides
// each outcome of a save (stored, kept for later, refused, set aside, asked),
// stores the kept patients when the database is back and asks before the
// program ends. What the station keeps of a patient is the journal's; the
// window is reached only through the view: the order of boxes and journal
// transitions is decided here.
#include "control/view.h"
#include "session/databasesession.h"
#include "session/drainer.h"
#include "state/journal.h"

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
    // `maskColumns` names the columns of the mask the client runs with.
    PatientDesk(session::DatabaseSession &database, NoticeCourier &courier, state::Journal &journal, View &view,
                std::function<std::vector<std::string>()> maskColumns, QObject *parent = nullptr);
    ~PatientDesk() override;

    // "Speichern": stores the mask's patient in the chosen deployment. Returns
    // whether a save started; throws util::Error for what stops it beforehand
    // (nothing is written then, the mask keeps the patient).
    bool save();
    // "Neu": the mask empties, and its patient with it (a noted row of it is
    // only checked later: found stored, its notice is owed).
    void fresh();
    bool saving() const { return saving_; }
    // The stored row `rowId` of deployment `number`, whose bound columns hold
    // `loaded`, is opened in the mask as a correction (what the mask held
    // goes as with "Neu"). Throws util::Error when the journal cannot note it.
    void openCorrection(const std::string &number, const std::string &rowId, const util::Values &loaded);
    // Whether the mask holds a correction now.
    bool correcting();
    // The journal's number of the patient the last save was about (0: none yet,
    // or nothing of it was written).
    std::int64_t lastPatient() const { return lastPatient_; }
    // What a save's result does to the mask's patient `p`: confirm and owe its
    // notice, keep it for later (asked), keep it in the mask, or set it aside.
    void finish(state::Patient &p, const session::SaveResult &r);

    // At start, after the draft was put back: the mask's patient stays the
    // mask's when its draft came back (its next save completes its noted row);
    // otherwise it has left the mask and waits to be stored.
    void restoreMask(bool draftRestored);
    // The mask's patient's noted row (empty when there is none).
    state::NotedRow noted();
    // Once the database is there after a start: a mask's patient that came
    // back with its draft and a noted row holding just what the mask shows may
    // be stored already (the power went after its confirmation, before the
    // journal had synced it). It is checked, the mask frozen meanwhile; found
    // stored, it is finished (its notice owed, the mask emptied, a note) and
    // never completed with what is typed over it next.
    void checkRestored();

    // Before the program ends: what waits stays in the journal either way;
    // the user decides whether to go now. False: stay.
    bool askBeforeClosing(int owedNotices);
    // The program ends: a save still running may answer for up to `limitMs`.
    // What it answers is recorded without asking or showing anything: stored,
    // its notice is owed and the draft goes; anything else leaves the patient
    // in the mask with its row noted, as the next start takes it up. Returns
    // whether no save is running any more.
    bool awaitRunningSave(int limitMs);

    // A damaged journal the journal set aside (and salvaged from): one box for
    // each, naming the file, once.
    void tellDamage();

    // Stores kept patients now (when the database is there), or soon.
    void drain();
    void scheduleDrain();
    int waiting() const { return journal_.waiting(); }
    session::Drainer &drainer() { return *drainer_; }

private:
    void stored(state::Patient &p, const std::string &rowId);
    void startSave(std::shared_ptr<state::Patient> patient, bool duplicateAllowed = false);
    void duplicateFound(state::Patient &p, const session::SaveResult &r);
    void askAboutTheRestoredRow(std::shared_ptr<state::Patient> patient);
    void correctionChanged(state::Patient &p, const session::SaveResult &r);
    std::string correctionText(const state::Patient &p) const;
    void keepForLater(state::Patient &p, const session::SaveResult &why);
    void setAside(state::Patient &p, const std::string &why);
    void noticeOwed(bool dropped);
    void setSaving(bool on);
    void reportWaiting();

    session::DatabaseSession &database_;
    NoticeCourier &courier_;
    state::Journal &journal_;
    View &view_;
    std::function<std::vector<std::string>()> maskColumns_;
    std::unique_ptr<session::Drainer> drainer_;
    bool saving_ = false;
    // Of the save under way: the mask's unique columns, and the two that name a patient.
    std::vector<std::string> uniqueColumns_, naming_;
    std::int64_t lastPatient_ = 0;
    bool restoredCheck_ = false; // a restored mask's patient waits for checkRestored()
    std::string restoredRow_;    // its row, until its first save after the start
    bool closing_ = false; // the program ends: nothing is shown or asked any more
};

} // namespace control
