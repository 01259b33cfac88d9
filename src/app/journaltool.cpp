/*
 * Prints the station's journal as German text for an administrator, and puts a set-aside patient
 * back in the queue; each is one call that ends in an exit status. Both entry points open their
 * own Journal on the file under the data folder, with the options from looking(). The listing runs
 * from the path through checks for existence, opening and reading to the counts, the salvage
 * lines, one line per patient and the draft; a failed check ends it early. The release makes one
 * call on the journal and turns its answer or its exception into a line and a status.
 */
#include "app/journaltool.h"

#include "app/console.h"
#include "log/events.h"
#include "state/journal.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {
void print(std::FILE *out, const QString &text) { printText(out, text); }

// An empty value becomes "-", so every patient's line keeps the same columns.
QString dash(const std::string &cp1252) { return cp1252.empty() ? QStringLiteral("-") : eventlog::text(cp1252); }

// Where a patient stands, as an administrator reads it.
QString stageText(const state::Patient &p)
{
    switch (p.stage) {
    case state::Stage::ToStore:
    case state::Stage::RowNoted: {
        // The station is tested before discarded, so a patient with both reads "in der Maske".
        // With neither it reads "wartet", and at RowNoted that becomes "wartet, Zeile vermerkt".
        QString where = !p.station.empty()   ? QStringLiteral("in der Maske")
                        : p.discarded        ? QStringLiteral("nur zu pr\u00fcfen (Neu)")
                                             : QStringLiteral("wartet");
        if (p.stage == state::Stage::RowNoted)
            where += QStringLiteral(", Zeile vermerkt");
        return where;
    }
    case state::Stage::NoticeOwed:
        return QStringLiteral("gespeichert, Meldung offen");
    case state::Stage::Done:
        return QStringLiteral("erledigt");
    case state::Stage::SetAside:
        return QStringLiteral("beiseitegelegt");
    }
    // Reached only by a value outside the cases above. Without a default label, a compiler that
    // warns about enum switches can point out a stage added later.
    return {};
}

// A damaged journal set aside and what came of it into this one.
std::string salvageLine(const state::Salvage &s)
{
    std::string line = util::format(util::msg::journalSalvagedLine, s.file, std::to_string(s.patients),
                                     std::to_string(s.notices), std::to_string(s.aside), std::to_string(s.unreadable));
    if (!s.failure.empty())
        line += " (" + s.failure + ")";
    return line;
}

// Read only: the claims of a client that runs stay its own.
state::JournalOptions looking()
{
    return {};
}
} // namespace

int journaltool(const Locations &l, std::FILE *out)
{
    const QString file = state::Journal::fileIn(l.dataDir);
    print(out, QStringLiteral("Journal %1\n").arg(QDir::toNativeSeparators(file)));
    // A missing file is an ordinary state here, not a failure: it is answered with status 0 before
    // any Journal is built on the path.
    if (!QFileInfo::exists(file)) {
        print(out, QStringLiteral("Noch keines: es entsteht beim ersten Start des Clients.\n"));
        return 0;
    }
    state::Journal journal(file, looking());
    if (const std::string failure = journal.openFailure(); !failure.empty()) {
        print(out, eventlog::text(failure) + QLatin1Char('\n'));
        return 1;
    }
    const std::vector<state::Patient> patients = journal.patients();
    // A journal that opened can still fail to give its counts. Either count being unknown ends the
    // listing with status 1, before the marker value could be printed as a number.
    if (journal.waiting() == state::Journal::unknown || journal.noticesOwed() == state::Journal::unknown) {
        print(out, eventlog::text(util::format(util::msg::journalCannotOpen,
                                               ui::fromQ(QDir::toNativeSeparators(file)),
                                               util::msg::journalUnreadable)) +
                       QLatin1Char('\n'));
        return 1;
    }
    print(out, QStringLiteral("%1 Patienten warten auf Speicherung, %2 beiseitegelegt, %3 Patientenmeldungen "
                              "warten auf den QAV-Server\n")
                   .arg(journal.waiting())
                   .arg(journal.setAsideCount())
                   .arg(journal.noticesOwed()));
    for (const state::Salvage &s : journal.salvaged())
        print(out, eventlog::text(salvageLine(s)) + QLatin1Char('\n'));
    for (const state::Patient &p : patients) {
        // The number goes in first, then one call with five strings fills %2 to %6 in a single
        // pass. Chained calls would take a "%5" inside a stored value for a marker.
        QString line = QStringLiteral("Nr. %1 | %2 | Einsatz %3 | vom %4 | Zeile %5 | Datenbank %6")
                           .arg(p.number)
                           .arg(stageText(p), dash(p.deploymentNumber), dash(p.savedAt), dash(p.row.id),
                                p.database.empty() ? QStringLiteral("unbekannt") : dash(p.database.connection));
        if (p.stage == state::Stage::SetAside)
            line += QStringLiteral(" | Grund: ") + dash(p.reason);
        print(out, line + QLatin1Char('\n'));
    }
    bool draft = false;
    try {
        // An exception from reading the draft leaves the flag false, so the listing still reaches
        // its last line.
        draft = journal.draft().has_value();
    } catch (const std::exception &) {
    }
    print(out, QStringLiteral("Entwurf: %1, %2 beiseitegelegt\n")
                   .arg(draft ? QStringLiteral("1 (wird beim Start wiederhergestellt)") : QStringLiteral("keiner"))
                   .arg(journal.setAsideDrafts()));
    return 0;
}

int releasetool(const Locations &l, qint64 patient, std::FILE *out)
{
    state::Journal journal(state::Journal::fileIn(l.dataDir), looking());
    try {
        // False means that no set-aside patient has this number; an exception brings its own
        // message. Both end in status 1, so only the printed text tells them apart.
        if (!journal.releaseSetAside(patient)) {
            print(out, QStringLiteral("Kein beiseitegelegter Patient Nr. %1 im Journal.\n").arg(patient));
            return 1;
        }
    } catch (const std::exception &e) {
        print(out, eventlog::text(e.what()) + QLatin1Char('\n'));
        return 1;
    }
    print(out, QStringLiteral("Patient Nr. %1 wartet wieder auf Speicherung.\n").arg(patient));
    return 0;
}

} // namespace app
