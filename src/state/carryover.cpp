/*
 * Takes the files that 1.1.0 left in the data folder into the journal, one transaction per file.
 * carryOver() walks the folders and hands each file to an Importer, which reads it whole, asks the
 * journal whether that name and content were taken before, and otherwise turns the text into a
 * patient, a draft or a bare note of the import. The file is removed after the journal call
 * returns, so a kill in between leaves a file that the next start recognises. Records that do not
 * read are renamed and reported through messages, and a JournalError ends the walk with the
 * remaining files untouched.
 */
#include "state/carryover.h"

#include "log/events.h"
#include "mask/drafttext.h"
#include "state/oldrecords.h"
#include "state/privatefile.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/steppoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace state {

namespace {
// What follows this infix decides what a file in the outbox is: digits alone mark a claim, digits
// with a dot and more behind them an unfinished rewrite of one.
const QString claimedInfix = QStringLiteral(".patient.claimed-");

// An empty text is refused, so a name that ends right after the infix does not pass for a claim.
// Only 0 to 9 count, not the digits of other scripts that QChar::isDigit() would accept.
bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The files of one folder that 1.1.0 wrote, in the order it made them.
QStringList filesIn(const QString &folder, const QString &pattern)
{
    QDir dir(folder);
    QStringList out;
    // A folder that does not exist gives an empty list, so callers need not test for it. The order
    // comes from the file names alone.
    for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

class Importer {
public:
    Importer(Journal &journal, const QString &dataDir) : journal_(journal), dir_(dataDir) {}

    // Maps one old record to a Patient. With maskNote the patient gets this station and so belongs
    // to the mask; without it the station stays empty and the drain may claim it.
    void record(const QString &file, bool maskNote)
    {
        const auto bytes = readwhole(file);
        if (!bytes)
            return;
        // The length is passed along, so a zero byte in a damaged file does not cut the text short
        // before it is fingerprinted.
        const std::string text(bytes->constData(), std::size_t(bytes->size()));
        // The name is kept relative to the data folder, for example outbox/5.patient. It is half
        // of the key in the journal's table of imports and stays the same when the folder moves.
        const std::string name = ui::fromQ(dir_.relativeFilePath(file));
        const std::string digest = mask::fingerprintOf(text);
        if (seen(file, name, digest))
            return;
        const OldRecord r = readoldrecord(text);
        Patient p;
        const char *as = nullptr;
        switch (r.stage) {
        case OldStage::ToStore:
        case OldStage::RowNoted: {
            const WaitingRecord &w = r.waiting;
            // A record with a row id may already be in the database, so it enters as RowNoted; one
            // without a row id was not tried and enters as ToStore.
            p.stage = w.rowId.empty() ? Stage::ToStore : Stage::RowNoted;
            p.station = maskNote ? journal_.station() : std::string();
            p.deploymentNumber = w.deploymentNumber;
            p.savedAt = w.savedAt;
            p.values = w.values;
            // A record of the first format names no database: it is never
            // stored into whichever happens to be attached (the drain sets it aside).
            p.database = {w.database, w.databaseCreated, w.databaseName};
            p.row = {w.rowId, {w.attachmentId, w.attachmentSince}, {}};
            // What 1.1.0 noted is what that try wrote.
            if (!p.row.empty())
                p.row.written = {{w.deploymentNumber, w.values}};
            as = maskNote ? "Patient der Maske" : "vorgemerkter Patient";
            break;
        }
        case OldStage::NoticeOwed:
            p.stage = Stage::NoticeOwed;
            p.deploymentNumber = r.number;
            as = "Patientenmeldung";
            break;
        case OldStage::Done:
            // Nothing is left to carry over, but the file is still noted before it is removed, in
            // the same order as for a patient.
            journal_.importNothing(name, digest);
            remove(file, "gespeicherter Datensatz", 0);
            return;
        case OldStage::Unreadable:
            setAside(file);
            return;
        }
        if (!journal_.importPatient(p, name, digest)) {
            QFile::remove(file); // another process took it in meanwhile
            return;
        }
        remove(file, as, p.number);
    }

    void draft(const QString &file)
    {
        const auto bytes = readwhole(file);
        if (!bytes)
            return;
        const std::string text(bytes->constData(), std::size_t(bytes->size()));
        const std::string name = ui::fromQ(dir_.relativeFilePath(file));
        const std::string digest = mask::fingerprintOf(text);
        if (seen(file, name, digest))
            return;
        // Asked before readdraft(), so that a draft marked as done is noted and removed instead of
        // being imported.
        if (mask::isdonedraft(text)) {
            journal_.importNothing(name, digest);
            remove(file, "erledigter Entwurf", 0);
            return;
        }
        const std::optional<mask::Draft> d = mask::readdraft(text);
        if (!d) {
            // Not a draft of this program: left where it is, as 1.1.0 left such files.
            eventlog::importFailed(file, QStringLiteral("kein Entwurf"));
            return;
        }
        if (!journal_.importDraft(*d, name, digest)) {
            QFile::remove(file);
            return;
        }
        remove(file, "Entwurf", 0);
    }

    std::vector<std::string> messages;

private:
    // Taken already (a kill came between its transaction and its removal).
    bool seen(const QString &file, const std::string &name, const std::string &digest)
    {
        // The contents count as well as the name: a new file under a name used before has another
        // digest and is imported.
        if (!journal_.imported(name, digest))
            return false;
        QFile::remove(file);
        return true;
    }

    void remove(const QString &file, const char *as, std::int64_t number)
    {
        util::step("carryover.remove");
        QFile::remove(file);
        eventlog::imported(file, as, number);
    }

    void setAside(const QString &file)
    {
        // Builds the new name by stripping the claim and then the 8 characters of .patient:
        // outbox/5.patient.claimed-812 becomes outbox/5.patient, then outbox/5, then
        // outbox/5.refused. If that exists, outbox/5-2.refused is tried, then 5-3. A notice keeps
        // its ending and becomes 3.notice.refused.
        QString base = file;
        if (const qsizetype at = base.indexOf(claimedInfix); at >= 0)
            base.truncate(at + QStringLiteral(".patient").size());
        if (base.endsWith(QStringLiteral(".patient")))
            base.chop(8);
        QString target = base + QStringLiteral(".refused");
        for (int n = 2; QFile::exists(target); ++n)
            target = base + QStringLiteral("-%1.refused").arg(n);
        // When the rename fails the file stays under its old name without a message, and the next
        // start meets it again.
        if (!QFile::rename(file, target))
            return;
        eventlog::importFailed(file, QStringLiteral("nicht lesbar, beiseitegelegt als ") + QFileInfo(target).fileName());
        messages.push_back(util::format(util::msg::recordSetAside, util::msg::recordUnreadable,
                                        ui::fromQ(QFileInfo(target).fileName())));
    }

    Journal &journal_;
    QDir dir_;
};
} // namespace

std::vector<std::string> carryOver(Journal &journal, const QString &dataDir)
{
    Importer in(journal, dataDir);
    const QDir dir(dataDir);
    try {
        for (const QString &file : filesIn(dir.filePath(QStringLiteral("notices")), QStringLiteral("*.notice")))
            in.record(file, false);
        if (const QString note = dir.filePath(QStringLiteral("pending.patient")); QFile::exists(note))
            in.record(note, true);
        if (const QString draft = dir.filePath(QStringLiteral("draft.txt")); QFile::exists(draft))
            in.draft(draft);
        const QString outbox = dir.filePath(QStringLiteral("outbox"));
        for (const QString &file : filesIn(outbox, QStringLiteral("*.patient*"))) {
            const QString name = QFileInfo(file).fileName();
            if (name.endsWith(QStringLiteral(".patient"))) {
                in.record(file, false);
                continue;
            }
            const qsizetype at = name.lastIndexOf(claimedInfix);
            if (at < 0)
                continue;
            // For 5.patient.claimed-812 the rest is 812 and the record is taken; for
            // 5.patient.claimed-812.tmp the dot is at 3 with digits before it, and the file is
            // removed. Other names are left alone.
            const QString rest = name.mid(at + claimedInfix.size());
            if (allDigits(rest)) {
                in.record(file, false); // claimed by a drainer that is gone
            } else if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot > 0 && allDigits(rest.left(dot))) {
                // The unfinished rewrite of a claim: its text never took effect.
                QFile::remove(file);
                eventlog::importFailed(file, QStringLiteral("abgebrochene Zwischendatei entfernt"));
            }
        }
        QFile::remove(QDir(outbox).filePath(QStringLiteral(".drain.lock")));
        // Folders left empty go; one that holds set-aside files stays for the administrator.
        QDir().rmdir(outbox);
        QDir().rmdir(dir.filePath(QStringLiteral("notices")));
    } catch (const JournalError &e) {
        // The rest stays in its files and is taken at the next start.
        eventlog::journalFailed(util::msg::journalImportStep, e.what());
    }
    // messages is a member of a local object, so without the move it would be copied.
    return std::move(in.messages);
}

} // namespace state
