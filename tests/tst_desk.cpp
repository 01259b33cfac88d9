// The patient desk's rules without a window: what each outcome of a save does,
// for each answer, in which order the boxes come and what is left on disk; and
// the questions before the program ends.
#include "control/client.h"
#include "scriptedview.h"
#include "state/noticestore.h"
#include "state/privatefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using session::Failure;

const QString savedBox = QStringLiteral("confirm Patientendaten gespeichert!");
const QString question = QStringLiteral("ask SQL Error: weg.\n\n") + ui::toQ(util::msg::outboxQuestion);

patient::PendingRow row17()
{
    return {"17", {"127.0.0.1:/db/a.fdb", "2026-01-01 10:00:00", "/db/a.fdb"}, {"5", "2026-12-16 10:00:00"}, "2026-1201",
            {{"NAME", "Meier"}}};
}

// The client core on a scratch folder; nothing connected.
struct Desk {
    Desk() : client(paths(), view, [] { return std::vector<std::string>{"NAME"}; }) {}
    control::Paths paths() const
    {
        return {dir.filePath(QStringLiteral("patienten.ini")), {}, dir.filePath(QStringLiteral("data"))};
    }
    int files(const char *pattern) const
    {
        return int(QDir(dir.filePath(QStringLiteral("data/outbox"))).entryList({QString::fromLatin1(pattern)}, QDir::Files).size());
    }
    bool pendingNoted() const { return QFile::exists(dir.filePath(QStringLiteral("data/pending.patient"))); }
    QTemporaryDir dir;
    ScriptedView view;
    control::Client client;
};
} // namespace

class TstDesk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("pending"); // the try left a row whose commit's answer never came
        QTest::addColumn<bool>("earlier"); // an earlier try's row was in the mask and this try wrote none
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("kept");     // records waiting in the outbox
        QTest::addColumn<int>("aside");    // records set aside for an administrator
        QTest::addColumn<int>("owed");     // notices owed to the server
        QTest::addColumn<bool>("inMask");  // the patient's pending row stays with the mask

        const QStringList keptShown{"thaw", question + " -> Ja", "forget draft", "clear", "waiting 1"};
        const QStringList stayShown{"thaw", question + " -> Nein"};
        QTest::newRow("stored") << int(Failure::None) << false << false << QList<bool>{}
                                << QStringList{"thaw", "forget draft", savedBox, "clear", "stored"} << 0 << 0 << 1 << false;
        for (const auto &[name, failure] : {std::pair{"unreachable", Failure::Unreachable}, {"no answer", Failure::Timeout}}) {
            for (const bool pending : {false, true}) {
                const QByteArray row = QByteArray(name) + (pending ? ", row noted" : "");
                QTest::newRow(row + ", kept (Ja)") << int(failure) << pending << false << QList<bool>{true} << keptShown << 1 << 0 << 0 << false;
                QTest::newRow(row + ", stays (Nein)") << int(failure) << pending << false << QList<bool>{false} << stayShown << 0 << 0 << 0 << pending;
            }
            // The second try ran into the failure at its row check: the first row stays the one.
            const QByteArray again = QByteArray(name) + ", the earlier row";
            QTest::newRow(again + ", kept (Ja)") << int(failure) << false << true << QList<bool>{true} << keptShown << 1 << 0 << 0 << false;
            QTest::newRow(again + ", stays (Nein)") << int(failure) << false << true << QList<bool>{false} << stayShown << 0 << 0 << 0 << true;
        }
        QTest::newRow("another database")
            << int(Failure::OtherDatabase) << false << false << QList<bool>{}
            << QStringList{"thaw", "forget draft", "clear", "error Ein vorgemerkter Patient kann nicht gespeichert werden: weg. "
                                                             "Die Datei wurde zur Pr\u00fcfung durch den Administrator aufbewahrt als *"}
            << 0 << 1 << 0 << false;
        for (const auto &[name, failure] : {std::pair{"refused", Failure::Refused}, {"own note not written", Failure::Local}}) {
            for (const bool pending : {false, true})
                QTest::newRow(QByteArray(name) + (pending ? ", row noted" : "")) << int(failure) << pending << false << QList<bool>{}
                                                                                 << QStringList{"thaw", "error SQL Error: weg."} << 0 << 0 << 0 << pending;
            QTest::newRow(QByteArray(name) + ", the earlier row") << int(failure) << false << true << QList<bool>{}
                                                                  << QStringList{"thaw", "error SQL Error: weg."} << 0 << 0 << 0 << true;
        }
    }
    void outcomes()
    {
        QFETCH(int, failure);
        QFETCH(bool, pending);
        QFETCH(bool, earlier);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, shown);
        QFETCH(int, kept);
        QFETCH(int, aside);
        QFETCH(int, owed);
        QFETCH(bool, inMask);

        Desk d;
        d.view.answers = answers;
        const patient::Record record{"2026-1201", {{"NAME", "Meier"}}, earlier ? row17() : patient::PendingRow{}, {}};
        session::SaveResult r;
        r.failure = Failure(failure);
        r.message = failure == int(Failure::None) ? "" : "SQL Error: weg";
        if (failure == int(Failure::OtherDatabase))
            r.message = "weg";
        if (pending)
            r.pending = row17();
        // The note the worker writes right before a commit.
        QVERIFY(state::writeprivate(d.dir.filePath(QStringLiteral("data/pending.patient")), "noted"));

        d.client.desk.finish(record, r);

        QCOMPARE(d.view.log.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].endsWith(QLatin1Char('*')))
                QVERIFY2(d.view.log[i].startsWith(shown[i].chopped(1)), qPrintable(d.view.log[i]));
            else
                QCOMPARE(d.view.log[i], shown[i]);
        }
        QCOMPARE(d.client.desk.waiting(), kept);
        QCOMPARE(d.files("*.refused"), aside);
        QCOMPARE(d.client.courier.count(), owed);
        QCOMPARE(!d.client.desk.pending().empty(), inMask);
        // The note stays exactly while its row is the mask's patient's.
        QCOMPARE(d.pendingNoted(), inMask);
        if (kept) {
            // The kept record carries the row that may be stored already.
            const auto w = d.client.desk.outbox().read(d.client.desk.outbox().files().at(0));
            QVERIFY(w);
            QCOMPARE(w->deploymentNumber, std::string("2026-1201"));
            QCOMPARE(w->rowId, pending || earlier ? std::string("17") : std::string());
        }
    }

    // What a restart makes of the note a save left beside the draft.
    void restart_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<bool>("draftRestored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("owed");
        QTest::addColumn<bool>("pendingKept");
        QTest::addColumn<int>("kept");
        const QByteArray owedNote = QByteArray::fromStdString(state::writenotice("2026-1201"));
        const QByteArray rowNote = QByteArray::fromStdString(state::writewaiting(
            patient::noted({"2026-1201", "2026-12-16T10:00:00", {{"NAME", "Meier"}}, {}, {}, {}, {}, {}, {}}, row17())));
        // Stored, its notice not yet among the owed ones: owed now, the patient leaves the mask.
        const QByteArray keptNote = QByteArray::fromStdString(
            state::writewaiting({"2026-1201", "2026-12-16T10:00:00", {{"NAME", "Meier"}}, {}, {}, {}, {}, {}, {}}));
        QTest::newRow("stored, draft back") << owedNote << true << QStringList{"forget draft", "clear"} << 1 << false << 0;
        QTest::newRow("stored, no draft") << owedNote << false << QStringList{"forget draft"} << 1 << false << 0;
        // A row whose commit's answer never came: the next save of that patient completes it.
        QTest::newRow("row noted, draft back") << rowNote << true << QStringList{} << 0 << true << 0;
        // Its patient has left the mask (on the way to the outbox when the client
        // ended, or the draft is lost): "Speichern" was pressed, so it is kept.
        QTest::newRow("row noted, no draft") << rowNote << false << QStringList{"waiting 1"} << 0 << false << 1;
        QTest::newRow("leaving the mask, no draft") << keptNote << false << QStringList{"waiting 1"} << 0 << false << 1;
        // Still in the mask: nothing of it is stored, the next save stores it.
        QTest::newRow("leaving the mask, draft back") << keptNote << true << QStringList{} << 0 << false << 0;
        QTest::newRow("no note of ours") << QByteArray("x") << true << QStringList{} << 0 << false << 0;
        QTest::newRow("no note of ours, no draft") << QByteArray("x") << false << QStringList{} << 0 << false << 0;
    }
    void restart()
    {
        QFETCH(QByteArray, note);
        QFETCH(bool, draftRestored);
        QFETCH(QStringList, shown);
        QFETCH(int, owed);
        QFETCH(bool, pendingKept);
        QFETCH(int, kept);
        Desk d;
        QVERIFY(state::writeprivate(d.dir.filePath(QStringLiteral("data/pending.patient")), note));
        d.client.desk.restorePending(draftRestored);
        QCOMPARE(d.view.log, shown);
        QCOMPARE(d.client.courier.count(), owed);
        QCOMPARE(d.client.desk.waiting(), kept);
        // Kept as it was noted: the row that may be stored already goes with it.
        if (kept)
            QCOMPARE(d.client.desk.outbox().read(d.client.desk.outbox().files().at(0)),
                     state::readwaiting(std::string_view(note.constData(), size_t(note.size()))));
        QCOMPARE(!d.client.desk.pending().empty(), pendingKept);
        QCOMPARE(d.pendingNoted(), pendingKept);
        if (pendingKept)
            QCOMPARE(d.client.desk.pending().id, std::string("17"));
    }

    void questionsBeforeClosing_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("owed");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing waits") << false << false << false << QList<bool>{} << 0 << true;
        QTest::newRow("all three, Ja each time") << true << true << true << QList<bool>{true, true, true} << 3 << true;
        QTest::newRow("all three, Nein at the first") << true << true << true << QList<bool>{false} << 1 << false;
        QTest::newRow("row noted, Nein") << false << true << false << QList<bool>{false} << 1 << false;
        QTest::newRow("notices owed, Return") << false << false << true << QList<bool>{} << 1 << false;
    }
    void questionsBeforeClosing()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, pending);
        QFETCH(bool, owed);
        QFETCH(QList<bool>, answers);
        QFETCH(int, asked);
        QFETCH(bool, closes);
        Desk d;
        if (waiting)
            d.client.desk.outbox().add({"2026-1201", "2026-12-16T10:00:00", {{"NAME", "Meier"}}, {}, {}, {}, {}, {}, {}});
        if (pending)
            d.client.desk.finish({"2026-1201", {}, {}, {}}, {Failure::Refused, {}, "x", row17()});
        if (owed)
            d.client.courier.owe("2026-1201");
        d.view.log.clear();
        d.view.answers = answers;
        QCOMPARE(d.client.askBeforeClosing(), closes);
        QCOMPARE(int(d.view.log.size()), asked);
        for (const QString &line : d.view.log)
            QVERIFY2(line.startsWith(QStringLiteral("ask ")) && line.contains(QStringLiteral("Beenden?")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TstDesk)
#include "tst_desk.moc"
