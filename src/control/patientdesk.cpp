#include "control/patientdesk.h"

#include "control/noticecourier.h"
#include "ui/qtext.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace control {

namespace {
const char *remedy(const state::JournalError &e) { return e.diskFault() ? util::msg::remedyDisk : util::msg::remedyIt; }
} // namespace

PatientDesk::PatientDesk(session::DatabaseSession &database, NoticeCourier &courier, state::Journal &journal,
                         View &view, std::function<std::vector<std::string>()> maskColumns, QObject *parent)
    : QObject(parent), database_(database), courier_(courier), journal_(journal), view_(view),
      maskColumns_(std::move(maskColumns)),
      drainer_(std::make_unique<session::Drainer>(database_, journal_, maskColumns_))
{
    connect(drainer_.get(), &session::Drainer::noticeOwed, this, &PatientDesk::noticeOwed);
    connect(drainer_.get(), &session::Drainer::report, this,
            [this](const std::string &message) { view_.showError(message); });
    connect(drainer_.get(), &session::Drainer::changed, this, &PatientDesk::reportWaiting);
}

PatientDesk::~PatientDesk() = default;

// ---- the two buttons

bool PatientDesk::save()
{
    if (saving_)
        return false;
    session::DeploymentList &list = database_.edb;
    if (list.recordCount() == 0)
        return false;
    const std::string number = list.fieldAsText("EINSATZNUMMER");
    if (list.currentRow() < 0)
        throw util::Error(util::msg::chooseDeployment);
    // A field the mask marks required is empty: nothing is stored, the clerk
    // is told which and finds the focus there once the box is closed.
    if (const auto missing = view_.emptyRequired()) {
        view_.focusField(missing->first);
        throw util::Error(util::format(util::msg::fillRequired, missing->second));
    }
    util::Values values;
    uniqueColumns_.clear();
    naming_.clear();
    for (const MaskValue &v : view_.maskValues()) {
        if (v.unique)
            uniqueColumns_.push_back(v.column);
        if (naming_.size() < 2)
            naming_.push_back(v.column);
        // A column is a name and nothing else; a value must fit a literal.
        if (!util::isPlainIdentifier(v.column))
            throw util::Error(util::format(util::msg::fieldNotAColumn, v.name, v.column));
        if (const auto why = util::unstorable(v.value))
            throw util::Error(util::format(util::msg::fieldNotStorable, v.name, *why));
        values.push_back({v.column, v.value});
    }
    // The mask's patient is to store with what the clerk confirmed now; a row
    // an earlier try noted stays its row and is completed, never added to.
    std::shared_ptr<state::Patient> patient;
    try {
        patient = std::make_shared<state::Patient>(journal_.press(number, values, database_.identity()));
    } catch (const state::JournalError &e) {
        throw util::Error(util::format(util::msg::saveNotJournaled, e.what(), remedy(e)));
    }
    setSaving(true);
    // The patient that came back at the start with its row, now holding other
    // texts than any try on that row wrote (a field bound elsewhere since is
    // the same patient): that row may be stored already (the power went after
    // its confirmation), and what is typed now may be another patient. Looked
    // up first, and the clerk decides.
    const bool restored = !restoredRow_.empty() && restoredRow_ == patient->row.id && !patient->correction;
    restoredRow_.clear();
    auto texts = [](const util::Values &values) {
        std::vector<std::string> out;
        for (const util::FieldValue &v : values)
            out.push_back(v.value);
        return out;
    };
    if (restored && std::none_of(patient->row.written.begin(), patient->row.written.end(), [&](const state::Written &w) {
            return texts(w.values) == texts(patient->values);
        })) {
        askAboutTheRestoredRow(patient);
        return true;
    }
    startSave(patient);
    return true;
}

void PatientDesk::askAboutTheRestoredRow(std::shared_ptr<state::Patient> patient)
{
    database_.save(
        patient::Record{.deploymentNumber = patient->deploymentNumber, .noted = patient->row,
                        .database = patient->database, .checkOnly = true},
        [this, patient](const session::SaveResult &r) {
            reported(view_, [&] {
                if (r.failure != session::Failure::None || r.id.empty()) {
                    startSave(patient); // not there (or not known now): the save decides as always
                    return;
                }
                std::string shown;
                for (std::size_t i = 0; i < patient->row.written.front().values.size() && i < 2; ++i)
                    shown += (i ? ", " : "") + patient->row.written.front().values[i].value;
                if (view_.ask(util::format(util::msg::restoredRowOrNew, r.id, shown), false)) {
                    startSave(patient); // a correction: that row takes what is typed now
                    return;
                }
                // Another patient: the row stays as it is, stored (its notice owed),
                // and what is typed is a patient of its own.
                std::optional<state::Patient> old;
                try {
                    old = journal_.maskPatient();
                    bool dropped = false;
                    if (old && old->number == patient->number)
                        journal_.stored(*old, r.id, &dropped, r.foundIn);
                    auto fresh = std::make_shared<state::Patient>(
                        journal_.press(patient->deploymentNumber, patient->values, database_.identity()));
                    startSave(fresh);
                } catch (const state::JournalError &e) {
                    setSaving(false);
                    view_.showError(util::format(util::msg::saveNotJournaled, e.what(), remedy(e)));
                }
                courier_.sendWaiting();
            });
        });
}

void PatientDesk::startSave(std::shared_ptr<state::Patient> patient, bool duplicateAllowed)
{
    patient::Record record{.deploymentNumber = patient->deploymentNumber, .values = patient->values,
                           .noted = patient->row, .database = patient->database, .correction = patient->correction,
                           .duplicateAllowed = duplicateAllowed, .naming = naming_};
    for (const util::FieldValue &v : patient->values)
        if (std::find(uniqueColumns_.begin(), uniqueColumns_.end(), v.column) != uniqueColumns_.end())
            record.unique.push_back(v);
    database_.save(
        std::move(record), [this, patient](const session::SaveResult &r) { reported(view_, [&] { finish(*patient, r); }); },
        // On the worker, right before the commit: a crash or a lost answer after
        // it never stores this patient twice.
        [this, patient](const state::NotedRow &row) { journal_.noteRow(*patient, row); });
}

void PatientDesk::fresh()
{
    if (saving_)
        return;
    journal_.fresh();
    view_.clearMask();
    view_.forgetDraft();
    view_.showCorrection({});
}

void PatientDesk::duplicateFound(state::Patient &p, const session::SaveResult &r)
{
    std::string naming;
    for (const std::string &n : r.duplicateNaming)
        if (!n.empty())
            naming += (naming.empty() ? "" : ", ") + n;
    const std::string question =
        util::format(util::msg::duplicateQuestion, view_.labelOf(r.duplicate.column), r.duplicate.value, naming);
    // "Nein" is the default and Esc: a second row is stored only when the clerk says so.
    switch (view_.choose(question, {"&Ja", "&Nein", util::msg::duplicateOpen}, 1, 1)) {
    case 0:
        setSaving(true);
        startSave(std::make_shared<state::Patient>(p), true);
        return;
    case 2:
        view_.openStored(r.duplicateRow);
        return;
    default:
        return; // back to the mask, nothing stored
    }
}

// ---- corrections

std::string PatientDesk::correctionText(const state::Patient &p) const
{
    const util::Values &loaded = p.row.written.empty() ? p.values : p.row.written.front().values;
    std::string shown;
    for (std::size_t i = 0; i < loaded.size() && i < 2; ++i)
        shown += (i ? ", " : "") + loaded[i].value;
    return util::format(util::msg::correctionShown, p.row.id, shown);
}

void PatientDesk::openCorrection(const std::string &number, const std::string &rowId, const util::Values &loaded)
{
    if (saving_)
        return;
    state::Patient p;
    try {
        p = journal_.openCorrection(number, rowId, loaded, database_.identity());
    } catch (const state::JournalError &e) {
        throw util::Error(util::format(util::msg::correctionNotJournaled, e.what(), remedy(e)));
    }
    restoredCheck_ = false;
    restoredRow_.clear();
    view_.forgetDraft();
    view_.clearMask();
    view_.loadValues(loaded);
    view_.showCorrection(correctionText(p));
}

bool PatientDesk::correcting()
{
    try {
        const std::optional<state::Patient> p = journal_.maskPatient();
        return p && p->correction;
    } catch (const state::JournalError &) {
        return false;
    }
}

void PatientDesk::correctionChanged(state::Patient &p, const session::SaveResult &r)
{
    if (r.rowGone) {
        // Nothing to correct any more: what the clerk typed waits for an administrator.
        setAside(p, r.message);
        view_.showCorrection({});
        return;
    }
    // Which fields the other station changed: as loaded, theirs, and what the clerk typed.
    const util::Values &old = p.row.written.front().values;
    std::string lines;
    util::Values reloaded;
    for (std::size_t i = 0; i < r.rowNow.size() && i < old.size() && i < p.values.size(); ++i) {
        const std::string &theirs = r.rowNow[i].value, &was = old[i].value, &mine = p.values[i].value;
        // A field the clerk left as it was takes theirs; one the clerk changed keeps the clerk's.
        reloaded.push_back({p.values[i].column, mine == was ? theirs : mine});
        if (theirs != was)
            lines += util::format(util::msg::correctionFieldChanged, view_.labelOf(old[i].column), was, theirs, mine);
    }
    if (!view_.ask(util::format(util::msg::correctionReload, r.message, lines), true))
        return; // the mask keeps the correction as it is; a save meets the same row again
    try {
        journal_.rebase(p, r.rowNow);
    } catch (const state::JournalError &e) {
        view_.showError(util::format(util::msg::correctionNotJournaled, e.what(), remedy(e)));
        return;
    }
    view_.loadValues(reloaded);
    view_.note(util::msg::correctionReloaded);
}

void PatientDesk::setSaving(bool on)
{
    saving_ = on;
    view_.freeze(on);
}

// ---- the outcomes of a save

void PatientDesk::finish(state::Patient &p, const session::SaveResult &r)
{
    setSaving(false);
    struct Last {
        std::int64_t &to;
        const state::Patient &p;
        ~Last() { to = p.number; }
    } last{lastPatient_, p};
    switch (r.failure) {
    case session::Failure::None:
        stored(p, r.id);
        return;
    case session::Failure::Unreachable:
    case session::Failure::Timeout:
        // At the end nothing is asked: the patient stays the mask's, with its
        // noted row, and the next start takes it up.
        if (!closing_)
            keepForLater(p, r);
        return;
    case session::Failure::OtherDatabase:
        setAside(p, r.message);
        return;
    case session::Failure::Refused:
        // Nothing of this try is stored; the mask keeps the patient (and its noted row).
        if (!closing_)
            view_.showError(r.message);
        return;
    case session::Failure::Local:
        if (!closing_)
            view_.showError(util::format(util::msg::saveNotJournaled, r.message, util::msg::remedyDisk));
        return;
    case session::Failure::Changed:
        if (!closing_)
            correctionChanged(p, r);
        return;
    case session::Failure::Duplicate:
        if (!closing_)
            duplicateFound(p, r);
        return;
    }
}

void PatientDesk::stored(state::Patient &p, const std::string &rowId)
{
    // Stored: the journal's transition takes the patient out of the mask with
    // its draft and owes its notice. Should the disk refuse it, the notice
    // leaves from memory and the transition follows once the disk takes it.
    bool dropped = false;
    const state::Journal::Recorded recorded = journal_.stored(p, rowId, &dropped);
    view_.forgetDraft();
    if (!closing_)
        view_.confirm(util::msg::patientSaved);
    courier_.sendWaiting();
    view_.clearMask();
    view_.showCorrection({});
    view_.stored();
    if (recorded == state::Journal::Recorded::Owed)
        view_.note(util::format(util::msg::storedNotJournaled, journal_.owedCause(), util::msg::remedyDisk));
    else if (dropped)
        view_.note(util::format(util::msg::noticeDropped, std::to_string(courier_.count())));
    scheduleDrain();
}

void PatientDesk::keepForLater(state::Patient &p, const session::SaveResult &why)
{
    const std::string text = util::errorText(why.message) + "\n\n" + util::msg::outboxQuestion;
    if (!view_.ask(text, true))
        return; // as before: the mask keeps the patient, and a row that may be stored with it
    try {
        journal_.keep(p);
    } catch (const state::JournalError &e) {
        view_.showError(util::format(util::msg::keepNotJournaled, e.what(), remedy(e)));
        return;
    }
    view_.forgetDraft();
    view_.clearMask();
    view_.showCorrection({});
    reportWaiting();
}

void PatientDesk::setAside(state::Patient &p, const std::string &why)
{
    // Its row may be stored in the other database: it is never stored in this
    // one. Kept for an administrator, and the mask freed.
    try {
        journal_.setAside(p, why);
    } catch (const state::JournalError &e) {
        if (!closing_)
            view_.showError(util::format(util::msg::asideNotJournaled, e.what(), why, remedy(e)));
        return;
    }
    view_.forgetDraft();
    view_.clearMask();
    view_.showCorrection({});
    const std::string n = std::to_string(p.number);
    if (!closing_)
        view_.showError(util::format(util::msg::patientSetAside, why, n, n));
}

void PatientDesk::noticeOwed(bool dropped)
{
    if (dropped)
        view_.note(util::format(util::msg::noticeDropped, std::to_string(courier_.count())));
    courier_.sendWaiting();
}

// ---- the mask's patient at start

void PatientDesk::restoreMask(bool draftRestored)
{
    std::optional<state::Patient> p;
    try {
        p = journal_.maskPatient();
    } catch (const state::JournalError &) {
        return; // said when the journal is used
    }
    if (!p)
        return;
    if (draftRestored) {
        if (p->correction) {
            // Killed in the middle of a correction: it is still that row's correction.
            view_.showCorrection(correctionText(*p));
            return;
        }
        restoredCheck_ = !p->row.empty() && p->rowHoldsItsValues();
        restoredRow_ = p->row.id;
        return;
    }
    // Its values are no longer in the mask (the draft is gone, or belongs to
    // another mask): "Speichern" was pressed for it, so it waits to be stored.
    try {
        journal_.keep(*p);
    } catch (const state::JournalError &e) {
        view_.showError(util::format(util::msg::keepNotJournaled, e.what(), remedy(e)));
    }
    reportWaiting();
}

void PatientDesk::checkRestored()
{
    if (!restoredCheck_ || saving_)
        return;
    restoredCheck_ = false;
    std::optional<state::Patient> p;
    try {
        p = journal_.maskPatient();
    } catch (const state::JournalError &) {
        return;
    }
    if (!p || p->row.empty() || !p->rowHoldsItsValues())
        return;
    // Only while the mask shows exactly those values (nothing changed since).
    const std::vector<MaskValue> shown = view_.maskValues();
    if (shown.size() != p->values.size())
        return;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!util::equalsNoCase(shown[i].column, p->values[i].column) || shown[i].value != p->values[i].value)
            return;
    setSaving(true);
    const auto patient = std::make_shared<state::Patient>(*p);
    database_.save(patient::Record{.deploymentNumber = p->deploymentNumber, .noted = p->row, .database = p->database,
                                   .checkOnly = true},
                   [this, patient](const session::SaveResult &r) {
                       reported(view_, [&] {
                           setSaving(false);
                           if (r.failure != session::Failure::None || r.id.empty())
                               return; // not there, or not known now: it stays the mask's
                           bool dropped = false;
                           if (journal_.stored(*patient, r.id, &dropped, r.foundIn) == state::Journal::Recorded::Stale)
                               return;
                           view_.forgetDraft();
                           view_.clearMask();
                           view_.note(util::format(util::msg::restoredWasStored,
                                                   r.foundIn.empty() ? patient->deploymentNumber : r.foundIn, r.id));
                           noticeOwed(dropped);
                       });
                   });
}

state::NotedRow PatientDesk::noted()
{
    try {
        const std::optional<state::Patient> p = journal_.maskPatient();
        return p ? p->row : state::NotedRow{};
    } catch (const state::JournalError &) {
        return {};
    }
}

// ---- waiting patients and the end

void PatientDesk::reportWaiting()
{
    view_.showWaiting(journal_.waiting());
    tellDamage();
}

void PatientDesk::tellDamage()
{
    for (const state::Salvage &s : journal_.takeDamage()) {
        const QString aside = QFileInfo(journal_.file()).dir().filePath(ui::toQ(s.file));
        view_.showError(util::format(util::msg::journalSalvagedBox, ui::fromQ(QDir::toNativeSeparators(aside)),
                                     std::to_string(s.patients), std::to_string(s.notices), std::to_string(s.aside),
                                     std::to_string(s.unreadable)));
    }
}

void PatientDesk::drain() { drainer_->drain(); }

void PatientDesk::scheduleDrain()
{
    if (journal_.toDrain() != 0) // unknown too: the drain says what fails
        QTimer::singleShot(0, this, [this] { reported(view_, [this] { drain(); }); });
}

bool PatientDesk::awaitRunningSave(int limitMs)
{
    closing_ = true;
    if (!saving_)
        return true;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!saving_)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !saving_;
}

bool PatientDesk::askBeforeClosing(int owedNotices)
{
    // Its file removed and not to be made anew: ending loses what it holds.
    if (journal_.stranded() &&
        !view_.ask(util::format(util::msg::strandedOnClose, ui::fromQ(QDir::toNativeSeparators(journal_.file()))),
                   false))
        return false;
    const int waiting = journal_.waiting();
    if (waiting == state::Journal::unknown || owedNotices == state::Journal::unknown) {
        // Not known: never taken for "nothing waits".
        if (!view_.ask(util::format(util::msg::unknownOnClose, ui::fromQ(QDir::toNativeSeparators(journal_.file()))), false))
            return false;
    } else if (waiting > 0) {
        if (!view_.ask(util::format(util::msg::outboxOnClose, std::to_string(waiting)), false))
            return false;
    }
    if (!noted().empty() && !view_.ask(util::msg::pendingOnClose, false))
        return false;
    if (owedNotices > 0 && !view_.ask(util::format(util::msg::noticesOnClose, std::to_string(owedNotices)), false))
        return false;
    if (!journal_.writeOwed() &&
        !view_.ask(util::format(util::msg::owedOnClose, std::to_string(journal_.owedWrites())), false))
        return false;
    return true;
}

} // namespace control
