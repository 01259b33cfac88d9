/*
 * Mirrors the mask's values into a draft file and puts them back at the next start. A change marks
 * the keeper dirty and starts a one-shot timer; the timer, or a field losing the focus, leads to
 * write(), which saves the values or removes the file when nothing is typed. The constructor
 * records the starting values and the mask's fingerprint for later comparison, so it must run
 * after the fields are built and before anyone types.
 */
#include "state/draftkeeper.h"

#include "log/events.h"
#include "mask/drafttext.h"
#include "mask/fieldvalues.h"
#include "mask/tables.h"
#include "state/privatefile.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace state {

namespace {
constexpr int writeDelayMs = 1000;
// Both writes and parses the draft's time. After a change here, setAside() can no longer parse the
// time in older drafts and falls back to the file's own.
const char *const timeFormat = "yyyy-MM-ddTHH:mm:ss";
} // namespace

DraftKeeper::DraftKeeper(mask::Host &host, const mask::Tables &tables, QString path, QObject *parent)
    : QObject(parent), host_(host), tables_(tables), path_(std::move(path))
{
    timer_.setSingleShot(true);
    timer_.setInterval(writeDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { write(); });
    // Built just now: what the fields hold before anyone typed.
    initial_ = mask::fieldvalues(host_, tables_);
    fingerprint_ = mask::maskfingerprint(host_, tables_);
}

bool DraftKeeper::untouched(const mask::FieldValues &values) const
{
    // Compared as written: date fields expanded on both sides.
    const mask::FieldValues v = expanded(values);
    // A reset may leave other values than the build did, so matching either set counts as nothing
    // typed.
    return v == expanded(initial_) || v == expanded(mask::resetvalues(host_, tables_));
}

// Works on its own copy of the values; the fields on screen are not rewritten.
mask::FieldValues DraftKeeper::expanded(mask::FieldValues values) const
{
    for (auto &[name, value] : values)
        value = mask::expandedvalue(host_, tables_, name, value);
    return values;
}

QString DraftKeeper::restore()
{
    const auto bytes = readwhole(path_);
    if (!bytes)
        return {};
    const std::string_view text(bytes->constData(), size_t(bytes->size()));
    // Checked before reading the file as a draft: the done mark is no draft to restore and must
    // not end up set aside as a foreign one.
    if (mask::isdonedraft(text)) {
        QFile::remove(path_); // stored already; its removal had failed
        return {};
    }
    const auto draft = mask::readdraft(text);
    if (!draft || draft->fingerprint != fingerprint_) {
        const QString aside = setAside(draft ? QString::fromLatin1(draft->savedAt) : QString());
        if (aside.isEmpty())
            return {};
        eventlog::draftSetAside(aside);
        return ui::toQ(util::format(util::msg::draftSetAside, ui::fromQ(QFileInfo(aside).fileName())));
    }
    if (untouched(draft->values)) {
        QFile::remove(path_);
        return {};
    }
    mask::applyfieldvalues(host_, tables_, expanded(draft->values));
    restored_ = true;
    eventlog::draftRestored(path_, draft->savedAt, int(draft->values.size()));
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(draft->savedAt), QString::fromLatin1(timeFormat));
    return ui::toQ(util::format(util::msg::draftRestored,
                                ui::fromQ(at.toString(QStringLiteral("dd.MM. HH:mm")))));
}

// Renames the draft after its saved time, or the file's modification time when that cannot be
// parsed. A file draft.txt becomes draft-STAMP.txt; if that name is taken, draft-STAMP-2.txt, then
// -3, so no earlier file is replaced. Empty when the rename fails.
QString DraftKeeper::setAside(const QString &savedAt)
{
    QDateTime at = QDateTime::fromString(savedAt, QString::fromLatin1(timeFormat));
    if (!at.isValid())
        at = QFileInfo(path_).lastModified();
    const QFileInfo info(path_);
    const QString stem = info.completeBaseName() + QLatin1Char('-') + at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(stem + QStringLiteral(".txt"));
    for (int n = 2; QFile::exists(target); ++n)
        target = info.dir().filePath(stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".txt"));
    return QFile::rename(path_, target) ? target : QString();
}

// Each kind of widget has its own change signal. A field of another kind gets only the focus
// filter, and leaving it writes nothing unless some other change is pending.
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
        // Switching windows or opening a popup takes the focus too, but the user has not left the
        // field, so neither forces a write.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            // After the field's own handlers (date expansion) have run.
            QTimer::singleShot(0, this, [this] { flush(); });
    }
    // False passes the event on, so the field still handles its own loss of focus.
    return false;
}

void DraftKeeper::changed()
{
    dirty_ = true;
    // A running timer is not restarted: changes at 0, 400 and 900 ms are written at 1000 ms, not
    // 1900, so steady typing cannot put the write off.
    if (!timer_.isActive())
        timer_.start(); // at most a second after the first change
}

void DraftKeeper::flush()
{
    if (dirty_)
        write();
}

bool DraftKeeper::discard()
{
    // Timer and flag are cleared first; otherwise a pending timer or a queued flush() would write
    // the draft again after its removal.
    timer_.stop();
    dirty_ = false;
    eventlog::draftRemoved();
    if (QFile::remove(path_) || !QFile::exists(path_))
        return true;
    // Never to come back as unsaved: written in place, as the folder refused the removal.
    QFile f(path_);
    const QByteArray done = QByteArray::fromStdString(mask::donedraft());
    // The flush hands Qt's buffer to the system, so a write error that shows only then still gives
    // false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(done) == done.size() && f.flush();
}

void DraftKeeper::write()
{
    timer_.stop();
    dirty_ = false;
    mask::Draft draft;
    draft.values = expanded(mask::fieldvalues(host_, tables_));
    if (untouched(draft.values)) {
        // Nothing typed (or all of it taken back): no patient data on disk.
        QFile::remove(path_);
        return;
    }
    draft.fingerprint = fingerprint_;
    draft.savedAt = QDateTime::currentDateTime().toString(QString::fromLatin1(timeFormat)).toStdString();
    // A failed write (disk full) keeps the previous draft; the next change tries again.
    writeprivate(path_, QByteArray::fromStdString(mask::writedraft(draft)));
    eventlog::draftWritten(int(draft.values.size()));
}

} // namespace state
