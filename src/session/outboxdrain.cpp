#include "session/outboxdrain.h"

#include "log/events.h"
#include "session/patientsave.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/steppoint.h"
#include "state/noticestore.h"
#include "state/patientrecord.h"
#include "state/privatefile.h"

#include <QDir>
#include <QFileInfo>

namespace patient {

namespace {
std::string fileName(const QString &file) { return QFileInfo(file).fileName().toStdString(); }

// A note that could not be written: the record is fine, the disk is not.
class NoteFailed : public util::Error {
public:
    using util::Error::Error;
};

std::string refusedText(const std::string &number, const std::string &why)
{
    return util::format(util::msg::recordRefused, number, why);
}
} // namespace

Kept readkept(const QString &file, const std::vector<std::string> &maskColumns)
{
    return keptOf(state::readrecordfile(file), maskColumns);
}

Kept keptOf(const state::PatientRecord &kept, const std::vector<std::string> &maskColumns)
{
    Kept k;
    switch (kept.stage) {
    case state::Stage::Done:
        k.storedAlready = true;
        return k;
    case state::Stage::NoticeOwed:
        k.noticeOwed = kept.number;
        return k;
    case state::Stage::Unreadable:
        k.refusal = util::msg::recordUnreadable;
        return k;
    case state::Stage::ToStore:
    case state::Stage::RowNoted:
        break;
    }
    k.waiting = kept.waiting;
    const state::WaitingRecord *w = &kept.waiting;
    Record r{w->deploymentNumber, {}, pendingOf(*w), {w->database, w->databaseCreated, w->databaseName}};
    for (const util::FieldValue &v : w->values) {
        auto it = std::find_if(maskColumns.begin(), maskColumns.end(),
                               [&](const std::string &c) { return util::equalsNoCase(c, v.column); });
        if (it == maskColumns.end() || !util::isPlainIdentifier(*it)) {
            k.refusal = util::format(util::msg::recordUnknownColumn, w->deploymentNumber, v.column);
            return k;
        }
        r.values.push_back({*it, v.value});
    }
    // What the earlier try wrote is this record's values, in the mask's spelling.
    if (!r.pending.empty())
        r.pending.values = r.values;
    k.record = std::move(r);
    return k;
}

PendingRow pendingOf(const state::WaitingRecord &r)
{
    PendingRow p;
    if (r.rowId.empty())
        return p;
    p.id = r.rowId;
    p.database = {r.database, r.databaseCreated, r.databaseName};
    p.attachment = {r.attachmentId, r.attachmentSince};
    p.deploymentNumber = r.deploymentNumber;
    p.values = r.values;
    return p;
}

state::WaitingRecord noted(state::WaitingRecord r, const PendingRow &row)
{
    r.rowId = row.id;
    r.database = row.database.connection;
    r.databaseCreated = row.database.created;
    r.databaseName = row.database.name;
    r.attachmentId = row.attachment.id;
    r.attachmentSince = row.attachment.since;
    return r;
}

std::unique_ptr<QLockFile> lockoutbox(state::Outbox &outbox)
{
    QDir().mkpath(outbox.folder());
    auto lock = std::make_unique<QLockFile>(QDir(outbox.folder()).filePath(QStringLiteral(".drain.lock")));
    // Held for as long as a pass takes: only a process that is gone leaves a stale one.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    outbox.returnStaleClaims();
    return lock;
}

DrainReport drainoutbox(db::Connection &database, state::Outbox &outbox, const std::vector<std::string> &maskColumns,
                        const std::function<void(const std::string &)> &stored)
{
    DrainReport report;
    const auto lock = lockoutbox(outbox);
    if (!lock) {
        report.busy = true;
        return report;
    }
    for (const QString &original : outbox.files()) {
        const QString file = outbox.claim(original);
        if (file.isEmpty())
            continue;
        Kept k = readkept(file, maskColumns);
        if (k.storedAlready) {
            outbox.remove(file);
            continue;
        }
        if (k.noticeOwed) {
            if (stored)
                stored(*k.noticeOwed);
            outbox.remove(file);
            continue;
        }
        if (!k.record) {
            const QString aside = outbox.setAside(file);
            report.setAside.push_back(util::format(util::msg::recordSetAside, k.refusal, fileName(aside)));
            continue;
        }
        Record record = *k.record;
        try {
            save(database, record, [&](const PendingRow &row) {
                if (!outbox.update(file, noted(k.waiting, row)))
                    throw NoteFailed(util::format(util::msg::cannotWriteFile, fileName(file)));
            });
        } catch (const db::Error &e) {
            if (e.attachmentLost()) {
                // What the try left (a row that may be stored) stays noted in the file.
                if (!record.pending.empty())
                    outbox.update(file, noted(k.waiting, record.pending));
                outbox.unclaim(file);
                report.unreachable = true;
                return report;
            }
            const QString aside = outbox.setAside(file);
            report.setAside.push_back(
                util::format(util::msg::recordSetAside, refusedText(record.deploymentNumber, e.what()), fileName(aside)));
            continue;
        } catch (const FenceUnconfirmed &) {
            // Whether the earlier try's row is stored is not known yet: the record waits.
            outbox.unclaim(file);
            report.unreachable = true;
            return report;
        } catch (const NoteFailed &e) {
            outbox.unclaim(file);
            report.failedFile = original;
            report.failure = e.what();
            return report;
        } catch (const std::exception &e) {
            // Another database, or a value no statement can carry: never stored here.
            const QString aside = outbox.setAside(file);
            report.setAside.push_back(
                util::format(util::msg::recordSetAside, refusedText(record.deploymentNumber, e.what()), fileName(aside)));
            continue;
        }
        if (stored)
            stored(record.deploymentNumber);
        outbox.remove(file);
        ++report.stored;
    }
    return report;
}

} // namespace patient

namespace session {

OutboxDrainer::OutboxDrainer(DatabaseSession &database, state::Outbox &outbox,
                             std::function<std::vector<std::string>()> maskColumns, QObject *parent)
    : QObject(parent), database_(database), outbox_(outbox), maskColumns_(std::move(maskColumns))
{
}

OutboxDrainer::~OutboxDrainer() = default;

void OutboxDrainer::drain()
{
    // Claims count too: a claim left by a drainer that is gone (the only record,
    // maybe) is given back once the folder's lock is held.
    if (lock_ || !database_.connected() || outbox_.count() == 0)
        return;
    lock_ = patient::lockoutbox(outbox_);
    if (lock_)
        next();
}

void OutboxDrainer::finish()
{
    lock_.reset();
    skipped_.clear();
    todo_.clear();
    Q_EMIT changed();
}

void OutboxDrainer::next()
{
    for (;;) {
        // The folder is listed once for the records waiting now, and once more
        // when they are done, for those kept meanwhile.
        if (todo_.isEmpty()) {
            todo_ = outbox_.files();
            todo_.removeIf([this](const QString &f) { return skipped_.contains(f); });
        }
        if (todo_.isEmpty() || !database_.connected()) {
            finish();
            return;
        }
        const QString original = todo_.takeFirst();
        util::step("outbox.claim");
        const QString file = outbox_.claim(original);
        if (file.isEmpty()) {
            // Taken by another drainer meanwhile, or it cannot be claimed here (its
            // claimed name too long or taken): skipped for this pass, said once.
            if (QFileInfo::exists(original)) {
                skipped_.insert(original);
                if (!unclaimable_.contains(original)) {
                    unclaimable_.insert(original);
                    Q_EMIT report(util::format(util::msg::recordNotClaimed, QFileInfo(original).fileName().toStdString()));
                }
            }
            continue;
        }
        patient::Kept k = patient::readkept(file, maskColumns_());
        if (k.storedAlready) {
            outbox_.remove(file);
            continue;
        }
        if (k.noticeOwed) {
            // Stored by a drainer that ended before its notice left the outbox.
            Q_EMIT noticeOwed(file);
            Q_EMIT changed();
            continue;
        }
        if (!k.record) {
            setAsideAndNext(file, k.refusal);
            return;
        }
        const state::WaitingRecord waiting = k.waiting;
        const std::string number = k.record->deploymentNumber;
        // Noted in the file before the commit goes out, on the worker: a crash
        // or a lost answer after it never stores the record twice.
        auto note = [this, file, waiting](const patient::PendingRow &row) {
            util::step("outbox.note");
            if (!outbox_.update(file, patient::noted(waiting, row)))
                throw LocalFailure(util::format(util::msg::cannotWriteFile, QFileInfo(file).fileName().toStdString()));
        };
        database_.save(
            *k.record,
            [this, file, waiting, number](const SaveResult &r) {
                switch (r.failure) {
                case Failure::None:
                    eventlog::storedFromOutbox(file, number, r.id);
                    storedAndNext(file, number);
                    return;
                case Failure::Unreachable:
                case Failure::Timeout:
                    // Tried again later; a row that may be stored stays noted.
                    if (!r.pending.empty()) {
                        util::step("outbox.renote");
                        outbox_.update(file, patient::noted(waiting, r.pending));
                    }
                    util::step("outbox.unclaim");
                    outbox_.unclaim(file);
                    finish();
                    return;
                case Failure::Local:
                    outbox_.unclaim(file);
                    if (std::exchange(reportedFile_, file) != file)
                        Q_EMIT report(r.message);
                    finish();
                    return;
                case Failure::Refused:
                case Failure::OtherDatabase:
                    setAsideAndNext(file, util::format(util::msg::recordRefused, number, r.message));
                    return;
                }
            },
            note);
        return;
    }
}

void OutboxDrainer::storedAndNext(const QString &file, const std::string &number)
{
    // The record turns into its notice where it is (one atomic write), then moves
    // among the notices: a crash in between leaves a notice in the outbox, which
    // the next pass moves on, and never a record that would be stored again.
    util::step("outbox.notice");
    if (state::writeprivate(file, QByteArray::fromStdString(state::writenotice(number)))) {
        Q_EMIT noticeOwed(file);
    } else {
        Q_EMIT stored(number);
        util::step("outbox.remove");
        outbox_.remove(file);
    }
    Q_EMIT changed();
    next();
}

void OutboxDrainer::setAsideAndNext(const QString &file, const std::string &why)
{
    util::step("outbox.aside");
    const QString aside = outbox_.setAside(file);
    Q_EMIT report(util::format(util::msg::recordSetAside, why, QFileInfo(aside).fileName().toStdString()));
    Q_EMIT changed();
    next();
}

} // namespace session
