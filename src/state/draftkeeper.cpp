/*
 * Saves the typed contents of the mask as a draft and puts them back at the next start. The
 * constructor records what an untouched mask looks like and the fingerprint of its layout;
 * restore() compares a saved draft with both before it applies it. After watch(), field changes
 * set dirty_ and start a timer, and the timer or the loss of focus leads to write(). forget()
 * cancels pending changes when the journal has already dropped the draft. Journal errors are
 * logged here and not passed on to the window.
 */
#include "state/draftkeeper.h"

#include "log/events.h"
#include "mask/drafttext.h"
#include "mask/fieldvalues.h"
#include "mask/tables.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace state {

namespace {
constexpr int writeDelayMs = 1000;
const char *const timeFormat = "yyyy-MM-ddTHH:mm:ss";
} // namespace

// Has to run after the fields exist and before a draft or the user changes them, because initial_
// is read from the fields here and later serves as the measure of an untouched mask.
DraftKeeper::DraftKeeper(mask::Host &host, const mask::Tables &tables, Journal &journal, QObject *parent)
    : QObject(parent), host_(host), tables_(tables), journal_(journal)
{
    timer_.setSingleShot(true);
    timer_.setInterval(writeDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { write(); });
    // Built just now: what the fields hold before anyone typed.
    initial_ = mask::fieldvalues(host_, tables_);
    fingerprint_ = mask::maskfingerprint(host_, tables_);
}

bool DraftKeeper::maskUntouched() const { return untouched(mask::fieldvalues(host_, tables_)); }

bool DraftKeeper::untouched(const mask::FieldValues &values) const
{
    // Compared as written: date fields expanded on both sides.
    const mask::FieldValues v = expanded(values);
    // Two states count as untouched, since a reset may leave other values than the first build
    // did. Matching either is enough.
    return v == expanded(initial_) || v == expanded(mask::resetvalues(host_, tables_));
}

mask::FieldValues DraftKeeper::expanded(mask::FieldValues values) const
{
    for (auto &[name, value] : values)
        value = mask::expandedvalue(host_, tables_, name, value);
    return values;
}

// An empty result means there is nothing to tell: no draft, a journal error, or a draft that
// equals an untouched mask. A draft with another fingerprint is set aside because its fields may
// not fit this mask, and the text returned names its number.
QString DraftKeeper::restore()
{
    std::optional<mask::Draft> draft;
    try {
        draft = journal_.draft();
    } catch (const JournalError &e) {
        eventlog::journalFailed(util::msg::journalReadStep, e.what());
        return {};
    }
    if (!draft)
        return {};
    if (draft->fingerprint != fingerprint_) {
        std::int64_t aside = 0;
        try {
            aside = journal_.setDraftAside();
        } catch (const JournalError &e) {
            eventlog::journalFailed(util::msg::journalDraftStep, e.what());
            return {};
        }
        eventlog::draftSetAside(aside);
        return ui::toQ(util::format(util::msg::draftAsideInJournal, std::to_string(aside)));
    }
    if (untouched(draft->values))
        return {};
    mask::applyfieldvalues(host_, tables_, expanded(draft->values));
    restored_ = true;
    eventlog::draftRestored(draft->savedAt, int(draft->values.size()));
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(draft->savedAt), QString::fromLatin1(timeFormat));
    return ui::toQ(util::format(util::msg::draftRestored,
                                ui::fromQ(at.toString(QStringLiteral("dd.MM. HH:mm")))));
}

void DraftKeeper::watch()
{
    for (QWidget *w : mask::namedfields(host_, tables_)) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            connect(memo, &QPlainTextEdit::textChanged, this, [this] { changed(); });
        else if (auto *check = qobject_cast<QCheckBox *>(w))
            connect(check, &QCheckBox::toggled, this, [this] { changed(); });
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            connect(combo, &QComboBox::currentTextChanged, this, [this] { changed(); });
        w->installEventFilter(this);
    }
}

bool DraftKeeper::eventFilter(QObject *, QEvent *e)
{
    if (e->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        // Switching to another window or opening a popup, such as the list of a combo box, does
        // not leave the field, so neither triggers a write.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            // After the field's own handlers (date expansion) have run.
            QTimer::singleShot(0, this, [this] { flush(); });
    }
    // False lets the event go on to the field, which still needs it.
    return false;
}

void DraftKeeper::changed()
{
    dirty_ = true;
    // A running timer is not restarted, or steady typing would put the write off for ever. Changes
    // at 0 ms and 900 ms are both written at 1000 ms, not at 1900 ms.
    if (!timer_.isActive())
        timer_.start(); // at most a second after the first change
}

void DraftKeeper::flush()
{
    if (dirty_)
        write();
}

void DraftKeeper::forget()
{
    // Without stopping the timer, a change made before the mask was emptied would still cause a
    // write afterwards.
    timer_.stop();
    dirty_ = false;
    eventlog::draftRemoved();
}

void DraftKeeper::write()
{
    // Both are cleared before the attempt, so a refused write is not repeated at every change of
    // focus but waits for the next change of a field.
    timer_.stop();
    dirty_ = false;
    mask::Draft draft;
    draft.values = expanded(mask::fieldvalues(host_, tables_));
    draft.fingerprint = fingerprint_;
    draft.savedAt = QDateTime::currentDateTime().toString(QString::fromLatin1(timeFormat)).toStdString();
    try {
        // Nothing typed (or all of it taken back): no patient data kept, unless
        // the mask's patient is there, whose draft stays as the mask shows it.
        journal_.writeDraft(draft, untouched(draft.values));
    } catch (const JournalError &e) {
        eventlog::journalFailed(util::msg::journalDraftStep, e.what());
        return;
    }
    eventlog::draftWritten(int(draft.values.size()));
}

} // namespace state
