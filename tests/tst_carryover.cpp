// The files of version 1.1.0 and the station's journal: their records read
// strictly (never run), every file taken into the journal exactly once, as
// what it was, also by two processes at once and across a kill in the middle.
#include "faultvfs.h"
#include "journalfile.h"
#include "state/carryover.h"
#include "state/journal.h"
#include "state/oldrecords.h"
#include "util/keyedtext.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// Checks how the files of 1.1.0 are read and moved into the journal. The reader tests feed text
// straight to the state readers. The others fill a temporary data folder, run state::carryOver on
// a journal.sqlite in that same folder, then compare both sides: what the journal now holds and
// what is left on disk. The tests with a second process start this same binary with --carry, which
// main at the end of the file turns into one takeover and an exit code.
class TstCarryOver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // As in tst_journal: every journal opened here goes through the fault layer, unarmed.
    void initTestCase() { faultvfs::install(); }
    // Qt Test runs this after every test function and data row, so a fault armed by one cannot
    // reach the next.
    void cleanup() { faultvfs::disarm(); }

    void oldRecordText()
    {
        // The values carry a tab, a CR LF and an apostrophe on purpose. Tab and newline also
        // separate the fields of the written text, so the equality below holds only if the writer
        // escapes them and the reader undoes it.
        state::WaitingRecord r{"2026-1201", "2026-12-16T10:00:00", {{"NAME", "a\tb\r\nc"}, {"BEMERKUNG", "x'y"}},
                               "127.0.0.1:/db/a.fdb", "16-DEC-2026 8:00:00.0000", "17", "42",
                               "16-DEC-2026 9:00:00.0000", "/db/a.fdb"};
        QCOMPARE(state::readwaiting(state::writewaiting(r)), std::optional<state::WaitingRecord>(r));
        const std::string text = state::writewaiting(r);
        // Every proper prefix, from the empty text to one byte short, has to be refused, so a file
        // cut off while being written never passes for a shorter record.
        for (size_t n = 0; n < text.size(); ++n)
            QVERIFY(!state::readwaiting(std::string_view(text).substr(0, n)));
        // Records written before the database's own name was kept read as well, without it.
        std::string earlier = text;
        // The connection ends in the same path, but there a colon stands before it. The leading
        // tab makes the search hit the database's own name and not the connection.
        const size_t name = earlier.find("\t/db/a.fdb\n");
        QVERIFY(name != std::string::npos);
        // Tab and value go but the newline stays, so the line is still properly ended and only the
        // last field is missing.
        earlier.erase(name, std::string("\t/db/a.fdb").size());
        const auto read = state::readwaiting(earlier);
        QVERIFY(read);
        QCOMPARE(read->databaseName, std::string());
        // A number that would end the notice's frame to the QAV server and start
        // another never reads.
        r.deploymentNumber = "2026-1201\x03\x02KONFIG|USER|X";
        // The writer takes the number as it is; it is the reader that refuses it. The same split
        // holds for the notice two lines below.
        QVERIFY(!state::readwaiting(state::writewaiting(r)));
        QVERIFY(!state::readnotice("EINSATZ|PAT|N-1"));
        QVERIFY(!state::readnotice(state::writenotice("N-1\x03\x02KONFIG|USER|X")));
        // Twelve characters are less than a whole notice, so this is the cut-off file again, this
        // time for notices.
        QVERIFY(!state::readnotice(state::writenotice("N-5").substr(0, 12)));
    }

    // Records of the first format carried the assignment list as built; it is
    // read back by a strict reader of exactly what the save wrote, never run.
    void firstFormatRecordsAreReadStrictly_data()
    {
        // Rows that must not read leave firstValue empty; the test returns before it would look at
        // it.
        QTest::addColumn<QByteArray>("assignments");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QByteArray>("firstValue");
        // The list as saved doubles apostrophes inside a value and ends with one blank. That blank
        // is part of the format: the row without it is refused although nothing else is wrong with
        // it.
        QTest::newRow("as the save wrote it") << QByteArray("NAME='a',VORNAME='it''s' ") << true << QByteArray("a");
        // After NAME= the first quote opens the literal, the next two stand for one apostrophe,
        // and the quote after X closes it. The value is therefore "' OR 1=1 --; DROP TABLE X",
        // plain text from end to end.
        QTest::newRow("quotes, comment, SQL inside a value")
            << QByteArray("NAME=''' OR 1=1 --; DROP TABLE X',BEMERKUNG='-- x' ") << true
            << QByteArray("' OR 1=1 --; DROP TABLE X");
        QTest::newRow("line breaks in a memo") << QByteArray("VERLETZUNGEN='a\r\nb' ") << true << QByteArray("a\r\nb");
        QTest::newRow("SQL where a column stands")
            << QByteArray("NAME = 'Manipuliert' WHERE ID = ? OR 1 = 1 --") << false << QByteArray();
        QTest::newRow("a subquery as column") << QByteArray("X=(SELECT 1 FROM RDB$DATABASE), NAME='a' ") << false
                                              << QByteArray();
        QTest::newRow("a condition after the list") << QByteArray("NAME='a' WHERE 1=1 ") << false << QByteArray();
        QTest::newRow("a second statement") << QByteArray("NAME='a'; DELETE FROM PATIENTEN ") << false << QByteArray();
        QTest::newRow("an unclosed literal") << QByteArray("NAME='a ") << false << QByteArray();
        QTest::newRow("no closing blank") << QByteArray("NAME='a'") << false << QByteArray();
        QTest::newRow("a quoted column") << QByteArray("\"NAME\"='a' ") << false << QByteArray();
        QTest::newRow("a column with a blank") << QByteArray("NA ME='a' ") << false << QByteArray();
        QTest::newRow("a number instead of a literal") << QByteArray("TRANSPORT=1 ") << false << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("a trailing comma") << QByteArray("NAME='a', ") << false << QByteArray();
    }
    void firstFormatRecordsAreReadStrictly()
    {
        QFETCH(QByteArray, assignments);
        QFETCH(bool, reads);
        QFETCH(QByteArray, firstValue);
        // Put together key by key because writewaiting also writes the database fields, which this
        // format lacks.
        const std::string text = util::writekeyed("ROZOUTBOX 1", {{"number", "2026-1201"},
                                                                  {"assignments", assignments.toStdString()},
                                                                  {"row", "7"},
                                                                  {"time", "2026-12-16T10:00:00"}});
        const auto r = state::readwaiting(text);
        QCOMPARE(r.has_value(), reads);
        // A refused record leaves r empty, so nothing below may touch it.
        if (!reads)
            return;
        QCOMPARE(r->rowId, std::string("7"));
        QVERIFY(r->database.empty()); // not known to the first format
        QCOMPARE(QByteArray::fromStdString(r->values.at(0).value), firstValue);
        // Building the list again from the parsed values has to give the same bytes, e.g. it''s is
        // read as it's and written as it''s. Anything the reader dropped or changed would show
        // here, also in the values after the first.
        QCOMPARE(util::assignmentList(r->values), assignments.toStdString());
    }

    // Every file of 1.1.0 is taken into the journal once, as what it was; a
    // file that does not read is set aside as 1.1.0 did; a second start finds
    // nothing left to take.
    void theFilesOf110AreTakenOnce()
    {
        QTemporaryDir data;
        const QDir d(data.path());
        // The base record: no row noted yet. The records below are copies of it with their own row
        // and values.
        state::WaitingRecord w{"2026-1201", "2026-12-16T10:00:00", {{"NAME", "Wartend"}}, dbA.connection, dbA.created,
                               "", "", "", dbA.name};
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100000-000-1-000.patient")), state::writewaiting(w));
        // A claimed file whose record already notes a row and an attachment. It still counts as
        // waiting in the journal.
        state::WaitingRecord noted = w;
        noted.rowId = "41";
        noted.attachmentId = "9";
        noted.values = {{"NAME", "Beansprucht"}};
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100001-000-1-000.patient.claimed-4242")),
                  state::writewaiting(noted));
        // The cut-off rewrite of a claim: never a record.
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100001-000-1-000.patient.claimed-4242.oZYrDP")),
                  state::writewaiting(w));
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100002-000-1-000.patient")),
                  util::writekeyed("ROZOUTBOX 1", {{"number", "2026-1202"},
                                                   {"assignments", "NAME='Erstes Format' "},
                                                   {"row", ""},
                                                   {"time", "t"}}));
        // A mark that the patient is already stored. It adds no patient and no message, and its
        // file goes.
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100003-000-1-000.patient")), state::writestoredmark());
        // Reads as no record of either format, so it is the one file that is set aside.
        writeFile(d.filePath(QStringLiteral("outbox/20261216-100004-000-1-000.patient")), "kaputt");
        writeFile(d.filePath(QStringLiteral("outbox/.drain.lock")), "1\nx\n");
        writeFile(d.filePath(QStringLiteral("notices/20261216-100000-000-000.notice")), state::writenotice("2026-1203"));
        writeFile(d.filePath(QStringLiteral("notices/20261216-100001-000-000.notice")), state::writenotice("2026-1204"));
        state::WaitingRecord inMask = w;
        inMask.rowId = "77";
        inMask.values = {{"NAME", "In der Maske"}};
        writeFile(d.filePath(QStringLiteral("pending.patient")), state::writewaiting(inMask));
        writeFile(d.filePath(QStringLiteral("draft.txt")), mask::writedraft({"fp", "2026-12-16T10:00:00", {{"e", "x"}}}));

        const QString file = d.filePath(QStringLiteral("journal.sqlite"));
        std::vector<std::string> said;
        {
            // The inner block closes this journal before the folder is looked at and before the
            // second one opens the same file.
            state::Journal j(file);
            said = state::carryOver(j, data.path());
            // Only the file that was set aside is worth a message; the files taken over, the
            // stored mark and the cut-off rewrite pass silently.
            QCOMPARE(said.size(), size_t(1));
            QVERIFY2(said[0].find(".refused") != std::string::npos, said[0].c_str());
            // Three wait: the plain record, the claimed one and the one of the first format. With
            // the two notices and the patient in the mask that makes the six patients counted
            // below.
            QCOMPARE(j.waiting(), 3);
            QCOMPARE(j.noticesOwed(), 2);
            // The notice whose file name sorts first is handed out first, so the order of the old
            // files survives the move.
            QCOMPARE(j.claimNotices().at(0).deploymentNumber, std::string("2026-1203"));
            const std::optional<state::Patient> m = j.maskPatient();
            QVERIFY(m);
            // The row noted in pending.patient comes along, and its values count as already
            // written to that row under that number. Without this, a later save could not tell
            // which row the open patient belongs to.
            QCOMPARE(m->row.id, std::string("77"));
            QCOMPARE(m->row.written, (std::vector<state::Written>{{"2026-1201", {{"NAME", "In der Maske"}}}}));
            QCOMPARE(j.draft()->values, (std::vector<std::pair<std::string, std::string>>{{"e", "x"}}));
            const std::vector<state::Patient> all = j.patients();
            QCOMPARE(all.size(), size_t(6));
            // The first format knew no database: it is stored in none by itself.
            QVERIFY(std::any_of(all.begin(), all.end(), [](const state::Patient &p) {
                return p.deploymentNumber == "2026-1202" && p.database.empty();
            }));
        }
        QCOMPARE(QDir(data.path()).entryList({QStringLiteral("pending.patient"), QStringLiteral("draft.txt")}, QDir::Files),
                 QStringList());
        // QDir::Hidden makes the listing include .drain.lock, so the lock and the cut-off rewrite
        // must be gone too. The file set aside has .refused in place of .patient.
        QCOMPARE(QDir(d.filePath(QStringLiteral("outbox"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("20261216-100004-000-1-000.refused")});
        // The emptied notices folder is removed, while outbox stays because the refused file is
        // still in it.
        QVERIFY(!QDir(d.filePath(QStringLiteral("notices"))).exists());
        state::Journal again(file);
        QVERIFY(state::carryOver(again, data.path()).empty());
        // Still six: the second run neither added a patient nor took the .refused file for a new
        // one.
        QCOMPARE(again.patients().size(), size_t(6));
    }

    // Two processes take the same folder's files of 1.1.0 over at once (two
    // stations on one folder): each file becomes one patient, never two.
    void twoProcessesTakingOverAtOnceTakeEachFileOnce()
    {
        // Which process reaches a file first differs from run to run, so the race is run three
        // times, each in a fresh folder.
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir data;
            const QDir d(data.path());
            for (int i = 0; i < 40; ++i) {
                // Each record has one value of its own, P0 to P39, which lets the counts below
                // tell a lost file from a doubled one.
                state::WaitingRecord w{"2026-1201", "t", {{"NAME", QStringLiteral("P%1").arg(i).toStdString()}}, dbA.connection,
                                       dbA.created, "", "", "", dbA.name};
                writeFile(d.filePath(QStringLiteral("outbox/202612161%1-000-1-000.patient").arg(i, 5, 10, QLatin1Char('0'))),
                          state::writewaiting(w));
            }
            QProcess first, second;
            // Both are started before either is waited for; waiting inside this loop would run
            // them one after the other.
            for (QProcess *p : {&first, &second})
                p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--carry"), data.path()});
            for (QProcess *p : {&first, &second}) {
                QVERIFY(p->waitForFinished(60000));
                QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            }
            QCOMPARE(count(d.filePath(QStringLiteral("journal.sqlite")), "SELECT COUNT(*) FROM patient"), 40);
            // Forty patients alone could also be one file lost and another taken twice. Forty
            // different values rule that out.
            QCOMPARE(count(d.filePath(QStringLiteral("journal.sqlite")), "SELECT COUNT(DISTINCT value) FROM patient_value"), 40);
        }
    }

    // Ended in the middle of taking the files over (inside a transaction, or
    // after it and before the file's removal): the next start takes each file
    // exactly once.
    void aKillWhileTakingOverNeitherLosesNorDoubles_data()
    {
        QTest::addColumn<QByteArray>("step");
        // The two points lie on either side of the commit. Ended at the first, the file is still
        // there and the journal has nothing of it; ended at the second, the journal has it and the
        // file is still there, so the next start must recognise it.
        QTest::newRow("inside the transaction") << QByteArray("journal.import");
        QTest::newRow("before the file goes") << QByteArray("carryover.remove");
    }
    void aKillWhileTakingOverNeitherLosesNorDoubles()
    {
        QFETCH(QByteArray, step);
        QTemporaryDir data;
        const QDir d(data.path());
        for (int i = 0; i < 3; ++i) {
            state::WaitingRecord w{"2026-1201", "t", {{"NAME", QStringLiteral("P%1").arg(i).toStdString()}}, dbA.connection, dbA.created,
                                   "", "", "", dbA.name};
            writeFile(d.filePath(QStringLiteral("outbox/2026121610000%1-000-1-000.patient").arg(i)), state::writewaiting(w));
        }
        QProcess child;
        // An environment set on a QProcess replaces the inherited one, so the variable is added to
        // a copy of the system's. The parent itself stays without it and can take over normally
        // below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROZ_STEP_END"), QString::fromLatin1(step));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--carry"), data.path()});
        QVERIFY(child.waitForFinished(30000));
        // The child must really have ended at the step. An ordinary exit with 0 would mean that
        // the step was never reached and the checks below prove nothing.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() == 137, child.readAllStandardError());
        state::Journal j(d.filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(state::carryOver(j, data.path()).empty());
        // Checked as a number because the set of names further down would swallow a doubled
        // patient.
        QCOMPARE(j.waiting(), 3);
        QSet<std::string> names;
        std::set<std::int64_t> taken;
        // Each claimed number goes into taken before the next call, which is how the loop gets
        // from one patient to the next.
        while (const std::optional<state::Patient> p = j.claimNext(taken)) {
            taken.insert(p->number);
            names.insert(p->values.at(0).value);
        }
        QCOMPARE(names, (QSet<std::string>{"P0", "P1", "P2"}));
        QVERIFY(!QDir(d.filePath(QStringLiteral("outbox"))).exists());
    }
};

// Written out instead of QTEST_MAIN because the binary has two roles: the tests, and the second
// process they start.
int main(int argc, char *argv[])
{
    // Needed in both roles; the tests also ask it for the path of this binary to start it again.
    QCoreApplication app(argc, argv);
    // This binary as another process: --carry DIR takes DIR's files of 1.1.0 over.
    if (argc == 3 && qstrcmp(argv[1], "--carry") == 0) {
        state::Journal j(QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("journal.sqlite")));
        state::carryOver(j, QString::fromLocal8Bit(argv[2]));
        // The messages of carryOver are not passed on: exit code 0 says only that the takeover ran
        // to its end.
        return 0;
    }
    TstCarryOver tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_carryover.moc"
