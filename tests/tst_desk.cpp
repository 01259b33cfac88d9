// The patient desk's rules without a window: what each outcome of a save does,
// for each answer, in which order the boxes come and what is left on disk; and
// the questions before the program ends.
#include "control/client.h"
#include "scriptedview.h"
#include "faultvfs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using session::Failure;

const QString savedBox = QStringLiteral("confirm Patientendaten gespeichert!");
const QString question = QStringLiteral("ask SQL Error: weg.\n\n") + ui::toQ(util::msg::outboxQuestion);
const db::Identity dbA{"127.0.0.1:/db/a.fdb", "2026-01-01 10:00:00", "/db/a.fdb"};
const util::Values meier{{"NAME", "Meier"}};

state::NotedRow row17() { return {"17", {"5", "2026-12-16 10:00:00"}, {{"2026-1201", meier}}}; }

// The client core on a scratch folder; nothing connected.
struct Desk {
    Desk() : client(paths(), view, [] { return std::vector<std::string>{"NAME"}; }) {}
    control::Paths paths() const
    {
        return {dir.filePath(QStringLiteral("patienten.ini")), {}, dir.filePath(QStringLiteral("data"))};
    }
    // The mask's patient as "Speichern" leaves it, with a row an earlier try noted.
    state::Patient pressed(bool noted)
    {
        state::Patient p = client.journal.press("2026-1201", meier, dbA);
        if (noted)
            client.journal.noteRow(p, row17());
        return p;
    }
    QTemporaryDir dir;
    ScriptedView view;
    control::Client client;
};
} // namespace

class TstDesk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { faultvfs::install(); }
    void cleanup() { faultvfs::disarm(); }

    void outcomes_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("noted");   // a row of the patient was noted before a commit whose answer never came
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("kept");     // patients waiting in the journal
        QTest::addColumn<int>("aside");    // patients set aside for an administrator
        QTest::addColumn<int>("owed");     // notices owed to the server
        QTest::addColumn<bool>("inMask");  // the patient stays the mask's

        const QStringList keptShown{"thaw", question + " -> Ja", "forget draft", "clear", "waiting 1"};
        const QStringList stayShown{"thaw", question + " -> Nein"};
        QTest::newRow("stored") << int(Failure::None) << false << QList<bool>{}
                                << QStringList{"thaw", "forget draft", savedBox, "clear", "stored"} << 0 << 0 << 1 << false;
        QTest::newRow("stored, its row noted") << int(Failure::None) << true << QList<bool>{}
                                               << QStringList{"thaw", "forget draft", savedBox, "clear", "stored"} << 0 << 0 << 1 << false;
        for (const auto &[name, failure] : {std::pair{"unreachable", Failure::Unreachable}, {"no answer", Failure::Timeout}}) {
            for (const bool noted : {false, true}) {
                const QByteArray row = QByteArray(name) + (noted ? ", row noted" : "");
                QTest::newRow(row + ", kept (Ja)") << int(failure) << noted << QList<bool>{true} << keptShown << 1 << 0 << 0 << false;
                // Stays in the mask; the journal holds it as the mask's only once a row of it was noted.
                QTest::newRow(row + ", stays (Nein)") << int(failure) << noted << QList<bool>{false} << stayShown << 0 << 0 << 0 << noted;
            }
        }
        QTest::newRow("another database")
            << int(Failure::OtherDatabase) << true << QList<bool>{}
            << QStringList{"thaw", "forget draft", "clear",
                           "error Ein Patient kann nicht gespeichert werden: weg. Er wurde im Journal als Nr. 1 *"}
            << 0 << 1 << 0 << false;
        for (const bool noted : {false, true}) {
            QTest::newRow(noted ? "refused, row noted" : "refused")
                << int(Failure::Refused) << noted << QList<bool>{} << QStringList{"thaw", "error SQL Error: weg."} << 0 << 0 << 0 << noted;
            QTest::newRow(noted ? "the journal refused the note, row noted" : "the journal refused the note")
                << int(Failure::Local) << noted << QList<bool>{}
                << QStringList{"thaw", "error SQL Error: weg. Der Patient wurde nicht gespeichert und bleibt in der Maske. *"} << 0 << 0
                << 0 << noted;
        }
    }
    void outcomes()
    {
        QFETCH(int, failure);
        QFETCH(bool, noted);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, shown);
        QFETCH(int, kept);
        QFETCH(int, aside);
        QFETCH(int, owed);
        QFETCH(bool, inMask);

        Desk d;
        d.view.answers = answers;
        state::Patient p = d.pressed(noted);
        const bool stored = failure == int(Failure::None);
        session::SaveResult r{Failure(failure), stored ? "17" : "",
                              stored                                  ? ""
                              : failure == int(Failure::OtherDatabase) ? "weg"
                                                                       : "SQL Error: weg",
                              {}, {}};

        d.client.desk.finish(p, r);

        QCOMPARE(d.view.log.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].endsWith(QLatin1Char('*')))
                QVERIFY2(d.view.log[i].startsWith(shown[i].chopped(1)), qPrintable(d.view.log[i]));
            else
                QCOMPARE(d.view.log[i], shown[i]);
        }
        QCOMPARE(d.client.desk.waiting(), kept);
        QCOMPARE(d.client.journal.setAsideCount(), aside);
        QCOMPARE(d.client.courier.count(), owed);
        QCOMPARE(d.client.journal.maskPatient().has_value(), inMask);
        // The patient keeps its row, in the mask or kept: the next try completes it.
        QCOMPARE(d.client.desk.noted().id, inMask && noted ? std::string("17") : std::string());
        if (kept) {
            const std::optional<state::Patient> k = d.client.journal.claimNext();
            QVERIFY(k);
            QCOMPARE(k->deploymentNumber, std::string("2026-1201"));
            QCOMPARE(k->values, meier);
            QCOMPARE(k->row.id, noted ? std::string("17") : std::string());
        }
    }

    // A stored patient whose "stored" the disk refuses is confirmed (the row is
    // in the database), and the note names what the disk did: a full disk is
    // not an I/O error.
    void aStoredPatientTheDiskRefusedSaysWhy_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("full") << int(faultvfs::Fault::Full) << ui::toQ(util::msg::journalFull);
        QTest::newRow("I/O error") << int(faultvfs::Fault::IoError) << ui::toQ(util::msg::journalIo);
        QTest::newRow("torn write") << int(faultvfs::Fault::ShortWrite) << ui::toQ(util::msg::journalIo);
    }
    void aStoredPatientTheDiskRefusedSaysWhy()
    {
        QFETCH(int, fault);
        QFETCH(QString, cause);
        Desk d;
        state::Patient p = d.pressed(true);
        faultvfs::arm(faultvfs::Fault(fault));
        d.client.desk.finish(p, session::SaveResult{.id = "17"});
        faultvfs::disarm();
        QVERIFY2(d.view.log.contains(savedBox), qPrintable(d.view.log.join(QLatin1Char('|'))));
        const QString note = QStringLiteral("note ") + ui::toQ(util::format(util::msg::storedNotJournaled,
                                                                           ui::fromQ(cause), util::msg::remedyDisk));
        QVERIFY2(d.view.log.contains(note), qPrintable(d.view.log.join(QLatin1Char('|'))));
        QVERIFY(d.client.journal.writeOwed());
        QCOMPARE(d.client.courier.count(), 1);
    }

    // The data folder removed and the disk refusing a new journal: closing
    // would lose what only this process still holds, and says so first; once
    // the disk takes writes the journal is made anew and nothing is lost.
    void aRemovedJournalThatCannotBeMadeAnewIsAskedAboutBeforeClosing()
    {
        Desk d;
        state::Patient p = d.client.journal.press("2026-1201", meier, dbA);
        d.client.journal.keep(p);
#ifdef Q_OS_WIN
        QSKIP("Windows does not remove a folder whose files are open: the journal's folder cannot vanish under it");
#endif
        QVERIFY(QDir(d.dir.filePath(QStringLiteral("data"))).removeRecursively());
        faultvfs::arm(faultvfs::Fault::Full);
        d.view.log.clear();
        d.view.answers = {false};
        QVERIFY(!d.client.askBeforeClosing());
        QVERIFY2(d.view.log.value(0).contains(QStringLiteral("kann nicht neu angelegt werden")),
                 qPrintable(d.view.log.join(QLatin1Char('|'))));
        faultvfs::disarm();
        QVERIFY(!d.client.journal.stranded());
        QCOMPARE(d.client.desk.waiting(), 1);
    }

    // What a start makes of the mask's patient the journal holds: with its
    // draft back it stays the mask's (its next save completes its noted row);
    // without it, "Speichern" was pressed for it and it waits to be stored.
    void restart_data()
    {
        QTest::addColumn<bool>("noted");
        QTest::addColumn<bool>("draftRestored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("kept");
        // A press that went no further left nothing: the draft alone has what was typed.
        QTest::newRow("pressed, draft back") << false << true << QStringList{} << 0;
        QTest::newRow("row noted, draft back") << true << true << QStringList{} << 0;
        QTest::newRow("pressed, no draft") << false << false << QStringList{} << 0;
        QTest::newRow("row noted, no draft") << true << false << QStringList{"waiting 1"} << 1;
    }
    void restart()
    {
        QFETCH(bool, noted);
        QFETCH(bool, draftRestored);
        QFETCH(QStringList, shown);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        {
            state::Journal j(state::Journal::fileIn(data));
            state::Patient p = j.press("2026-1201", meier, dbA);
            if (noted)
                j.noteRow(p, row17());
        }
        ScriptedView view;
        control::Client client({dir.filePath(QStringLiteral("patienten.ini")), {}, data}, view,
                               [] { return std::vector<std::string>{"NAME"}; });
        client.desk.restoreMask(draftRestored);
        QCOMPARE(view.log, shown);
        QCOMPARE(client.desk.waiting(), kept);
        if (!noted) {
            QVERIFY(!client.journal.maskPatient());
            return;
        }
        QCOMPARE(client.journal.maskPatient().has_value(), !kept);
        const std::optional<state::Patient> p = kept ? client.journal.claimNext() : client.journal.maskPatient();
        QVERIFY(p);
        QCOMPARE(p->row.id, noted ? std::string("17") : std::string());
        QCOMPARE(p->values, meier);
    }

    void questionsBeforeClosing_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("owed");
        QTest::addColumn<bool>("owedWrite");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("unreadable"); // the journal cannot be read when the window closes
        QTest::newRow("nothing waits") << false << false << false << false << QList<bool>{} << 0 << true << false;
        QTest::newRow("all three, Ja each time") << true << true << true << false << QList<bool>{true, true, true} << 3 << true << false;
        QTest::newRow("all three, Nein at the first") << true << true << true << false << QList<bool>{false} << 1 << false << false;
        QTest::newRow("row noted, Nein") << false << true << false << false << QList<bool>{false} << 1 << false << false;
        QTest::newRow("notices owed, Return") << false << false << true << false << QList<bool>{} << 1 << false << false;
        // The disk refused what followed a stored patient: its notice may come twice after a restart.
        // (Its notice, sent from memory, is asked about first.)
        // Not known is never taken for "nothing": it is asked, with what to do.
        QTest::newRow("the journal unreadable, Nein") << true << false << false << false << QList<bool>{false} << 1 << false << true;
        QTest::newRow("the journal unreadable, Ja") << false << false << true << false << QList<bool>{true} << 1 << true << true;
        QTest::newRow("a write owed to the journal, Nein") << false << false << false << true << QList<bool>{true, false} << 2 << false << false;
    }
    void questionsBeforeClosing()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, pending);
        QFETCH(bool, owed);
        QFETCH(bool, owedWrite);
        QFETCH(QList<bool>, answers);
        QFETCH(int, asked);
        QFETCH(bool, closes);
        QFETCH(bool, unreadable);
        Desk d;
        state::Journal &j = d.client.journal;
        if (waiting) {
            state::Journal other(j.file(), [] {
                state::JournalOptions o;
                o.station = "other";
                return o;
            }());
            state::Patient p = other.press("2026-1201", meier, dbA);
            other.keep(p);
        }
        if (owed) {
            state::Journal other(j.file(), [] {
                state::JournalOptions o;
                o.station = "another";
                return o;
            }());
            state::Patient p = other.press("2026-1202", meier, dbA);
            other.stored(p, "18");
        }
        if (pending)
            d.pressed(true);
        if (owedWrite) {
            // What the window recorded of a stored patient the disk did not take.
            state::Patient p = j.press("2026-1203", meier, dbA);
            j.noteRow(p, row17());
            faultvfs::arm(faultvfs::Fault::Full);
            QCOMPARE(j.stored(p, "19"), state::Journal::Recorded::Owed);
        }
        d.view.log.clear();
        d.view.answers = answers;
        if (unreadable) {
            // Another process wrote last: this one reads the journal anew, and the disk fails.
            state::Journal other(j.file(), [] {
                state::JournalOptions o;
                o.station = "writer";
                return o;
            }());
            other.writeDraft({"fp", "now", {{"name", "x"}}});
            faultvfs::arm(faultvfs::Fault::ReadFails);
        }
        QCOMPARE(d.client.askBeforeClosing(), closes);
        faultvfs::disarm();
        if (unreadable)
            QVERIFY2(d.view.log.value(0).contains(QStringLiteral("kann nicht gelesen werden")), qPrintable(d.view.log.join(QLatin1Char('|'))));
        QCOMPARE(int(d.view.log.size()), asked);
        for (const QString &line : d.view.log)
            QVERIFY2(line.startsWith(QStringLiteral("ask ")) && line.contains(QStringLiteral("Beenden?")), qPrintable(line));
        if (owedWrite)
            QVERIFY2(d.view.log.last().contains(QStringLiteral("noch nicht festhalten")), qPrintable(d.view.log.last()));
    }
};

QTEST_GUILESS_MAIN(TstDesk)
#include "tst_desk.moc"
