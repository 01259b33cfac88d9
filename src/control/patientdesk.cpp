#include "control/patientdesk.h"

#include "control/noticecourier.h"
#include "state/patientrecord.h"
#include "state/privatefile.h"
#include "ui/qtext.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace control {

namespace {
std::string now() { return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(); }
} // namespace

PatientDesk::PatientDesk(session::DatabaseSession &database, NoticeCourier &courier, View &view,
                         const QString &dataDir, const QString &outboxDir,
                         std::function<std::vector<std::string>()> maskColumns, QObject *parent)
    : QObject(parent), database_(database), courier_(courier), view_(view),
      pendingFile_(QDir(dataDir).filePath(QStringLiteral("pending.patient"))), maskColumns_(std::move(maskColumns)),
      outbox_(outboxDir),
      drainer_(std::make_unique<session::OutboxDrainer>(database_, outbox_, maskColumns_))
{
    connect(drainer_.get(), &session::OutboxDrainer::noticeOwed, this, [this](const QString &file) {
        util::step("outbox.adopt");
        reported(view_, [&] { courier_.adopt(file); });
        courier_.sendWaiting();
    });
    connect(drainer_.get(), &session::OutboxDrainer::stored, this, [this](const std::string &number) {
        owe(number);
        courier_.sendWaiting();
    });
    connect(drainer_.get(), &session::OutboxDrainer::report, this,
            [this](const std::string &message) { view_.showError(message); });
    connect(drainer_.get(), &session::OutboxDrainer::changed, this, &PatientDesk::reportWaiting);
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
    patient::Record record{number, {}, pending_, {}};
    for (const MaskValue &v : view_.maskValues()) {
        // A column is a name and nothing else; a value must fit a literal.
        if (!util::isPlainIdentifier(v.column))
            throw util::Error(util::format(util::msg::fieldNotAColumn, v.name, v.column));
        if (const auto why = util::unstorable(v.value))
            throw util::Error(util::format(util::msg::fieldNotStorable, v.name, *why));
        record.values.push_back({v.column, v.value});
    }
    setSaving(true);
    // The row about to be committed is noted beside the draft first (on the
    // worker, right before the commit): a crash or a lost answer after it never
    // stores this patient twice.
    const state::WaitingRecord note{number, now(), record.values, {}, {}, {}, {}, {}, {}};
    database_.save(
        record, [this, record](const session::SaveResult &r) { reported(view_, [&] { finish(record, r); }); },
        [file = pendingFile_, note](const patient::PendingRow &row) {
            util::step("mask.note");
            if (!state::writeprivate(file, QByteArray::fromStdString(state::writewaiting(patient::noted(note, row)))))
                throw session::LocalFailure(
                    util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(file))));
        });
    return true;
}

void PatientDesk::fresh()
{
    if (saving_)
        return;
    view_.clearMask();
    forgetPending();
    view_.forgetDraft();
}

void PatientDesk::setSaving(bool on)
{
    saving_ = on;
    view_.freeze(on);
}

// ---- the outcomes of a save

void PatientDesk::finish(const patient::Record &record, const session::SaveResult &r)
{
    setSaving(false);
    // A try that failed before it wrote a row of its own leaves the earlier
    // try's row as it was: still the one that may be stored.
    session::SaveResult result = r;
    if (result.pending.empty())
        result.pending = record.pending;
    switch (result.failure) {
    case session::Failure::None:
        stored(record.deploymentNumber);
        return;
    case session::Failure::Unreachable:
    case session::Failure::Timeout:
        if (closing_)
            keepPending(result.pending); // the draft keeps the patient for the next start
        else
            keepForLater(record, result);
        return;
    case session::Failure::OtherDatabase:
        setAside(record, result.message);
        return;
    case session::Failure::Refused:
    case session::Failure::Local:
        // Nothing of this try is stored; the mask keeps the patient.
        keepPending(result.pending);
        if (!closing_)
            view_.showError(result.message);
        return;
    }
}

void PatientDesk::stored(const std::string &number)
{
    // Stored: a crash from here on must neither lose its notice nor bring the
    // patient back. The patient's note turns into its notice in one write,
    // the draft goes, then the note moves among the owed notices in one rename:
    // a restart finds the patient either to be completed by its next save
    // (the row noted) or its notice owed, once (see restorePending).
    util::step("mask.notice");
    if (state::writeprivate(pendingFile_, QByteArray::fromStdString(state::writenotice(number)))) {
        util::step("mask.stored.draft");
        view_.forgetDraft();
        pending_ = {};
        util::step("mask.stored.adopt");
        reported(view_, [this] { courier_.adopt(pendingFile_); });
    } else {
        owe(number);
        view_.forgetDraft();
        forgetPending();
    }
    if (!closing_)
        view_.confirm(util::msg::patientSaved);
    courier_.sendWaiting();
    view_.clearMask();
    view_.stored();
    scheduleDrain();
}

void PatientDesk::keepForLater(const patient::Record &record, const session::SaveResult &why)
{
    const std::string text = util::errorText(why.message) + "\n\n" + util::msg::outboxQuestion;
    if (!view_.ask(text, true)) {
        // As before: the mask keeps the patient, and a row that may be stored with it.
        keepPending(why.pending);
        return;
    }
    // The mask's record becomes a kept one where it is (one write), the draft
    // goes, then the record moves into the outbox (one rename): a crash in
    // between finds the patient in the mask with its row noted, or its record
    // without the patient in the mask, which then goes to the outbox.
    const state::WaitingRecord kept = waitingOf(record, why.pending);
    leaveMask(kept);
    outbox_.adopt(pendingFile_, kept);
    pending_ = {};
    view_.clearMask();
    reportWaiting();
}

void PatientDesk::leaveMask(const state::WaitingRecord &record)
{
    util::step("mask.leave");
    if (!state::writeprivate(pendingFile_, QByteArray::fromStdString(state::writewaiting(record))))
        throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(pendingFile_))));
    util::step("mask.leave.draft");
    view_.forgetDraft();
    util::step("mask.leave.move");
}

void PatientDesk::setAside(const patient::Record &record, const std::string &why)
{
    // The row of this patient may be stored in the other database: it is never
    // stored in this one. Kept for an administrator, and the mask freed.
    const state::WaitingRecord kept = waitingOf(record, record.pending);
    leaveMask(kept);
    const QString file = outbox_.adopt(pendingFile_, kept);
    util::step("outbox.aside");
    const QString aside = outbox_.setAside(file);
    pending_ = {};
    view_.clearMask();
    if (!closing_)
        view_.showError(util::format(util::msg::recordSetAside, why, ui::fromQ(QFileInfo(aside).fileName())));
}

state::WaitingRecord PatientDesk::waitingOf(const patient::Record &record, const patient::PendingRow &row) const
{
    state::WaitingRecord w;
    w.deploymentNumber = record.deploymentNumber;
    w.savedAt = now();
    w.values = record.values;
    w.database = database_.connectionString();
    w.databaseCreated = database_.identity().created;
    w.databaseName = database_.identity().name;
    if (!row.empty())
        w = patient::noted(w, row);
    return w;
}

void PatientDesk::owe(const std::string &number)
{
    try {
        courier_.owe(number);
    } catch (const std::exception &e) {
        view_.showError(e.what());
    }
}

// ---- the pending row of a cut-off save

void PatientDesk::keepPending(const patient::PendingRow &row)
{
    pending_ = row;
    if (pending_.empty())
        QFile::remove(pendingFile_);
}

void PatientDesk::forgetPending()
{
    pending_ = {};
    QFile::remove(pendingFile_);
}

void PatientDesk::restorePending(bool draftRestored)
{
    // What the mask's record says decides (see state/patientrecord.h).
    if (!QFile::exists(pendingFile_))
        return;
    const state::PatientRecord note = state::readrecordfile(pendingFile_);
    switch (note.stage) {
    case state::Stage::NoticeOwed:
        // Stored, its notice not yet among the owed ones: the patient has left
        // the mask, its notice is owed now.
        view_.forgetDraft();
        if (draftRestored)
            view_.clearMask();
        reported(view_, [this] { courier_.adopt(pendingFile_); });
        return;
    case state::Stage::ToStore:
    case state::Stage::RowNoted:
        if (!draftRestored) {
            // Its patient is no longer in the mask (it was leaving for the
            // outbox, or the draft is gone): "Speichern" was pressed, it is kept.
            reported(view_, [&] { outbox_.adopt(pendingFile_, note.waiting); });
            reportWaiting();
            return;
        }
        if (note.stage == state::Stage::RowNoted) {
            // The restored patient's save whose commit's answer never came: its
            // next save completes that row instead of adding one.
            const patient::Kept kept = patient::keptOf(note, maskColumns_());
            if (kept.record && !kept.record->pending.empty()) {
                pending_ = kept.record->pending;
                return;
            }
        }
        break;
    case state::Stage::Unreadable:
    case state::Stage::Done:
        break;
    }
    QFile::remove(pendingFile_);
}

// ---- waiting patients and the end

void PatientDesk::reportWaiting() { view_.showWaiting(outbox_.count()); }

void PatientDesk::drain() { drainer_->drain(); }

void PatientDesk::scheduleDrain()
{
    if (outbox_.count() > 0)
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
    if (const int waiting = outbox_.count(); waiting > 0) {
        if (!view_.ask(util::format(util::msg::outboxOnClose, std::to_string(waiting)), false))
            return false;
    }
    if (!pending_.empty() && !view_.ask(util::msg::pendingOnClose, false))
        return false;
    if (owedNotices > 0 && !view_.ask(util::format(util::msg::noticesOnClose, std::to_string(owedNotices)), false))
        return false;
    return true;
}

} // namespace control
