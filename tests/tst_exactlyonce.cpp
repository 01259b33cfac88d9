// Each patient is stored exactly once, in the database chosen: remembered rows
// are bound to their database and checked to be ours, re-attaching returns to
// the database opened, a save whose commit's answer was lost survives a
// restart, records no statement can carry are set aside without blocking the
// others, notices are owed on disk, and column names are names.
#include "servercontrol.h"
#include "relayed.h"
#include "drainrun.h"
#include "holder.h"
#include "session/patientsave.h"
#include "tcpproxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <chrono>
#include <thread>

namespace {
const QByteArray nameMask80 = "<edit name=\"e\" field=\"NAME\" maxlength=\"80\">";


std::string insertPatient(db::Connection &c, const char *number, const char *name)
{
    const std::string id = *c.query("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES (?, ?) RETURNING ID",
                                    {std::string(number), std::string(name)})
                                .rows[0][0];
    c.commitRetaining();
    return id;
}
} // namespace

class TstExactlyOnce : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The same database by another spelling is the same database: a patient
    // kept while connected through one host name or path is stored when the
    // clerk's connection spells it another way. A record of an earlier version
    // (which did not keep the database's own name) still needs the same spelling.
    void theSameDatabaseByAnotherSpelling_data()
    {
        QTest::addColumn<QString>("keptHost");
        QTest::addColumn<QString>("keptPath"); // "%1" is the database's folder, "%2" its file name
        QTest::addColumn<QString>("nowHost");
        QTest::addColumn<bool>("earlierVersion");
        QTest::addColumn<bool>("stored");
        QTest::newRow("localhost, then 127.0.0.1") << "localhost" << "%1/%2" << "127.0.0.1" << false << true;
        QTest::newRow("a path with ./ in it") << "127.0.0.1" << "%1/./%2" << "127.0.0.1" << false << true;
        QTest::newRow("earlier version, the same spelling") << "127.0.0.1" << "%1/%2" << "127.0.0.1" << true << true;
        QTest::newRow("earlier version, another spelling") << "localhost" << "%1/%2" << "127.0.0.1" << true << false;
    }
    void theSameDatabaseByAnotherSpelling()
    {
        QFETCH(QString, keptHost);
        QFETCH(QString, keptPath);
        QFETCH(QString, nowHost);
        QFETCH(bool, earlierVersion);
        QFETCH(bool, stored);
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        const QFileInfo file(QString::fromStdString(db.path));
        auto open = [&](const QString &host, const QString &path) {
            auto c = std::make_unique<db::Connection>();
            c->setHostName(host.toStdString());
            c->setDatabase(path.toStdString());
            c->setUser("SYSDBA");
            c->setPassword(db.password);
            c->connect();
            return c;
        };
        const auto kept = open(keptHost, keptPath.arg(file.absolutePath(), file.fileName()));
        const auto now = open(nowHost, QString::fromStdString(db.path));
        const bool respelled = keptHost != nowHost || keptPath != QStringLiteral("%1/%2");
        QCOMPARE(kept->connectionString() != now->connectionString(), respelled);
        const db::Identity was = kept->identity();
        QVERIFY(!was.name.empty());
        QTemporaryDir dir;
        const QString journalFile = state::Journal::fileIn(dir.path());
        keepPatient(journalFile, "2026-1201", {{"NAME", "anders geschrieben"}},
                    {was.connection, was.created, earlierVersion ? std::string() : was.name});
        state::Journal journal(journalFile);
        const DrainRun r = drainInto(nowHost.toStdString(), db.path, db.password, journal, {"NAME"});
        QVERIFY(r.opened);
        QCOMPARE(r.stored, stored ? 1 : 0);
        QCOMPARE(r.reports.size(), size_t(stored ? 0 : 1));
        QCOMPARE(journal.setAsideCount(), stored ? 0 : 1);
        QCOMPARE(names(db), stored ? std::vector<std::string>{"anders geschrieben"} : std::vector<std::string>{});
    }

    // A record kept for database A, with a row ID that B has too (another
    // patient there): draining into B sets it aside and touches nothing in B.
    void aRecordOfAnotherDatabaseIsSetAside()
    {
        DemoDb a, b;
        auto ca = a.connect(), cb = b.connect();
        const std::string idInA = insertPatient(*ca, "2026-1201", "Meiner");
        const std::string idInB = insertPatient(*cb, "2026-1204", "Fremder");
        QCOMPARE(idInA, idInB); // the same ID, another patient
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        const state::NotedRow inA{idInA, {}, {{"2026-1201", {{"NAME", "Meiner"}}}}};
        keepPatient(file, "2026-1201", {{"NAME", "Meiner"}}, ca->identity(), inA);
        keepPatient(file, "2026-1202", {{"NAME", "Neu in B"}}, cb->identity());
        state::Journal journal(file);
        const DrainRun r = drainInto(b.host, b.path, b.password, journal, {"NAME"});
        QCOMPARE(r.stored, 1);
        QCOMPARE(r.reports.size(), size_t(1));
        QVERIFY2(QString::fromStdString(r.reports[0]).contains(QStringLiteral("anderen Datenbank")), r.reports[0].c_str());
        QCOMPARE(names(b), (std::vector<std::string>{"Fremder", "Neu in B"}));
        QCOMPARE(names(a), std::vector<std::string>{"Meiner"});
        QCOMPARE(journal.setAsideCount(), 1);

        // The mask's noted row of a cut-off save in A, saved while attached to B:
        // refused before anything is written; B's row with that ID is not touched.
        patient::Record pending{.deploymentNumber = "2026-1201", .values = {{"NAME", "Meiner"}}, .noted = inA,
                                .database = ca->identity()};
        QVERIFY_THROWS_EXCEPTION(patient::OtherDatabase, patient::save(*cb, pending));
        QCOMPARE(names(b), (std::vector<std::string>{"Fremder", "Neu in B"}));
        const db::ResultSet f = cb->query("SELECT EINSATZNUMMER, NAME FROM PATIENTEN WHERE ID = ?", {idInB});
        QCOMPARE(f.rows.at(0), (db::Row{std::string("2026-1204"), std::string("Fremder")}));
    }

    // The server moves the database while the connection is open: the values
    // wait for the next opening; an attachment lost meanwhile comes back to
    // the database opened, not to the new one.
    void reattachingReturnsToTheDatabaseOpened()
    {
        REQUIRE_SERVER();
        DemoDb first{DemoDb::OnServer{}}, second{DemoDb::OnServer{}};
        TcpProxy proxy(3050);
        Session s(first, throughProxy(proxy), nameMask80);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.sim.command("send KONFIG|DBPATH||" + QByteArray::fromStdString(second.path));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database() == second.path; }, 5000));
        proxy.cutNow(); // the attachment is lost
        edit(s)->setText(QStringLiteral("am ersten Ort"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QCOMPARE(names(first), std::vector<std::string>{"am ersten Ort"});
        QVERIFY(names(second).empty());
    }

    // The commit's answer is lost and re-attaching fails; the user says "Nein"
    // and closes; at the next start the patient comes back with its pending
    // row; once the database is there the client finds that row stored with
    // just what the mask shows: the patient is done (its notice sent, the
    // mask emptied, a note says so), never stored again: one row.
    void aCutOffSaveSurvivesARestart()
    {
        REQUIRE_SERVER();
        Relayed r(nameMask80);
        DemoDb &db = r.db;
        TcpProxy &proxy = r.proxy;
        Session &s = r.s;
        edit(s)->setText(QStringLiteral("nur einmal"));
        s.w->client().database.setBeforeCommit([&] { proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false}; // not kept: the mask keeps the patient
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        QCOMPARE(names(db), std::vector<std::string>{"nur einmal"}); // stored, but the client cannot know
        QVERIFY(!s.w->client().desk.noted().empty());
        s.w->show();
        s.dialogs.answers = {true};
        s.w->close();
        QVERIFY(s.dialogs.questions.last().startsWith(QStringLiteral("Ob der Patient in der Maske schon gespeichert ist")));
        s.w.reset();

        proxy.setDown(false);
        s.w = std::make_unique<Tmain>(s.dir.path());
        QCOMPARE(edit(s)->text(), QStringLiteral("nur einmal"));
        QVERIFY(!s.w->client().desk.noted().empty());
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(QTest::qWaitFor([&] { return edit(s)->text().isEmpty(); }, 10000));
        QVERIFY(waitIdle(*s.w));
        QVERIFY2(s.w->sb->panelText(0).startsWith(QStringLiteral("Der wiederhergestellte Patient war schon gespeichert")),
                 qPrintable(s.w->sb->panelText(0)));
        QCOMPARE(names(db), std::vector<std::string>{"nur einmal"});
        QVERIFY(!s.w->client().journal.maskPatient());
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        // Edited after the lost answer, it would have stayed the mask's: its next save completes the row.
    }

    // After a restart, the patient with a row that is stored in fact (its
    // answer was lost) is typed over with other values before the database is
    // there. At its save the clerk is asked whether it is that patient: "Ja"
    // corrects that row, "Nein" leaves the row as it is and stores a new one.
    // Never is the stored patient overwritten by another without a word.
    void aPatientTypedOverARestoredStoredRowIsAskedAbout_data()
    {
        QTest::addColumn<bool>("same");
        QTest::newRow("Ja: a correction of that patient") << true;
        QTest::newRow("Nein: another patient") << false;
    }
    void aPatientTypedOverARestoredStoredRowIsAskedAbout()
    {
        QFETCH(bool, same);
        REQUIRE_SERVER();
        Relayed r(nameMask80);
        Session &s = r.s;
        edit(s)->setText(QStringLiteral("Erster"));
        s.w->client().database.setBeforeCommit([&] { r.proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        QCOMPARE(names(r.db), std::vector<std::string>{"Erster"}); // stored, the client cannot know
        s.w.reset();

        // The next start, the database not there yet: the clerk types.
        s.w = std::make_unique<Tmain>(s.dir.path());
        QCOMPARE(edit(s)->text(), QStringLiteral("Erster"));
        edit(s)->setText(QStringLiteral("Zweiter"));
        r.proxy.setDown(false);
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(edit(s)->text(), QStringLiteral("Zweiter")); // changed: not taken for the stored one
        s.dialogs.questions.clear();
        s.dialogs.answers = {same};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(QStringLiteral("Der Patient, der vor dem Neustart")) &&
                     s.dialogs.questions[0].contains(QStringLiteral("Erster")),
                 qPrintable(s.dialogs.questions[0]));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QCOMPARE(names(r.db), (same ? std::vector<std::string>{"Zweiter"} : std::vector<std::string>{"Erster", "Zweiter"}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == (same ? 1 : 2); }));
        QVERIFY(!s.w->client().journal.maskPatient());
    }

    // The window is closed while a save is on its way: its answer is waited
    // for briefly and recorded without a box (stored: the notice owed and sent,
    // the draft gone), so the next start neither brings the patient back nor
    // stores it twice. A save that does not answer in time leaves the patient
    // in the draft with its row noted, as a cut-off save does.
    void aSaveThatEndsWhileTheWindowClosesIsRecorded_data()
    {
        QTest::addColumn<int>("commitAfterMs");
        QTest::addColumn<bool>("storedBeforeTheEnd");
        QTest::newRow("answers within the wait") << 300 << true;
        QTest::newRow("answers too late") << 4000 << false;
    }
    void aSaveThatEndsWhileTheWindowClosesIsRecorded()
    {
        QFETCH(int, commitAfterMs);
        QFETCH(bool, storedBeforeTheEnd);
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        Session s(db, {}, nameMask80);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        edit(s)->setText(QStringLiteral("beim Schlie\u00dfen"));
        s.w->client().database.setBeforeCommit(
            [commitAfterMs] { std::this_thread::sleep_for(std::chrono::milliseconds(commitAfterMs)); });
        s.w->show();
        s.w->pat_save_button->click();
        QVERIFY(s.w->client().desk.saving());
        QElapsedTimer clock;
        clock.start();
        s.w->close();
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(s.dialogs.confirmations.isEmpty() && s.dialogs.errors.isEmpty() && s.dialogs.questions.isEmpty());
        s.w.reset();
        {
            state::Journal journal(state::Journal::fileIn(s.dir.dataDir()));
            QCOMPARE(journal.draft().has_value(), !storedBeforeTheEnd);
            QCOMPARE(journal.maskPatient().has_value(), !storedBeforeTheEnd);
        }
        if (storedBeforeTheEnd) {
            QCOMPARE(names(db), std::vector<std::string>{"beim Schlie\xDF" "en"});
            QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        }

        // The next start: nothing to save again, or the patient with its row
        // (its commit, given up at the end, never landed: the client finds it
        // not stored once the database is there, and the next save stores it).
        s.w = std::make_unique<Tmain>(s.dir.path());
        QCOMPARE(edit(s)->text() == QStringLiteral("beim Schlie\u00dfen"), !storedBeforeTheEnd);
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(waitIdle(*s.w));
        if (!storedBeforeTheEnd)
            QVERIFY(saveNow(*s.w));
        QCOMPARE(names(db), std::vector<std::string>{"beim Schlie\xDF" "en"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() >= 1; }));
        QTest::qWait(300); // a second notice would be on its way by now
        QCOMPARE(notices(s).size(), 1);
        QCOMPARE(s.w->client().courier.count(), 0);
    }

    // A value no statement can carry, or one its column refuses, never blocks
    // the patients kept after it.
    void unstorableRecordsAreSetAsideAndTheOthersStored_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("longer than its column") << QByteArray(81, 'n') << QStringLiteral("SQL Error:");
        QTest::newRow("longer than a literal") << QByteArray(70000, 'l') << QStringLiteral("70000 Zeichen");
        QTest::newRow("a NUL") << QByteArray("vor\0nach", 8) << QStringLiteral("Nullzeichen");
    }
    void unstorableRecordsAreSetAsideAndTheOthersStored()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, why);
        DemoDb db;
        const db::Identity id = db.connect()->identity();
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        keepPatient(file, "2026-1201", {{"NAME", value.toStdString()}}, id);
        keepPatient(file, "2026-1202", {{"NAME", "danach"}}, id);
        state::Journal journal(file);
        const DrainRun r = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QCOMPARE(r.stored, 1);
        QCOMPARE(r.reports.size(), size_t(1));
        QVERIFY2(ui::toQ(r.reports[0]).contains(why), r.reports[0].substr(0, 300).c_str());
        QCOMPARE(journal.claimNotices().at(0).deploymentNumber, std::string("2026-1202"));
        QCOMPARE(names(db), std::vector<std::string>{"danach"});
        QCOMPARE(journal.waiting(), 0);
        QCOMPARE(journal.setAsideCount(), 1);
    }

    // An earlier try's attachment that the server does not let go of (here one
    // of the server's own, which no DELETE ends) may still commit that try's
    // row: nothing is decided about the row, the record waits with it noted,
    // and it is neither stored anew nor set aside.
    void anEarlierTryThatCannotBeFencedWaits()
    {
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        auto c = db.connect();
        const db::ResultSet sys = c->query("SELECT MON$ATTACHMENT_ID, MON$TIMESTAMP FROM MON$ATTACHMENTS "
                                           "WHERE MON$SYSTEM_FLAG = 1 ROWS 1");
        QCOMPARE(sys.rows.size(), size_t(1));
        const db::Attachment held{*sys.rows[0][0], *sys.rows[0][1]};
        QVERIFY_THROWS_EXCEPTION(patient::FenceUnconfirmed, patient::fence(*c, held, 200));

        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        keepPatient(file, "2026-1201", {{"NAME", "vielleicht"}}, c->identity(),
                    {"999", held, {{"2026-1201", {{"NAME", "vielleicht"}}}}});
        state::Journal journal(file);
        const DrainRun r = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QVERIFY(r.reports.empty());
        QCOMPARE(r.stored, 0);
        QVERIFY(names(db).empty());
        const std::vector<state::Patient> left = journal.patients();
        QCOMPARE(left.size(), size_t(1)); // given back, its row still noted
        QVERIFY(left[0].waiting());
        QCOMPARE(left[0].row.id, std::string("999"));
    }

    // At the save, before anything is written: a value no literal carries, and a
    // column that is no plain name, are refused with the field's name.
    void theSaveRefusesWhatNoStatementCarries_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("expected");
        const QByteArray memo = "<memo name=\"m\" field=\"VERLETZUNGEN\" text=\"\">";
        QTest::newRow("a memo over the literal limit") << memo << QString(70000, QLatin1Char('x'))
                                                       << QStringLiteral("Das Feld m kann so nicht gespeichert werden: er ist 70000 Zeichen lang");
        QTest::newRow("a NUL in a memo") << memo << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                                         << QStringLiteral("Das Feld m kann so nicht gespeichert werden: er enth\u00e4lt ein Nullzeichen");
        for (const char *column : {"NAME=(SELECT 1 FROM RDB$DATABASE), NAME", "NAME = 'x' WHERE ID = ? OR 1 = 1 --",
                                   "NAME,VORNAME", "NA ME", "NAME/**/"})
            QTest::newRow(column) << "<memo name=\"m\" text=\"\" field=\"" + QByteArray(column) + "\">" << QStringLiteral("x")
                                  << QStringLiteral("Das Feld m ist an '") + QString::fromLatin1(column) +
                                         QStringLiteral("' gebunden, das ist kein g\u00fcltiger Spaltenname");
    }
    void theSaveRefusesWhatNoStatementCarries()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QString, memo);
        QFETCH(QString, expected);
        DemoDb db;
        Session s(db, {}, mask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        auto *m = qobject_cast<QPlainTextEdit *>(s.w->components().find("m"));
        QVERIFY(m);
        m->document()->setPlainText(memo);
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY2(s.dialogs.errors[0].startsWith(expected), qPrintable(s.dialogs.errors[0].left(300)));
        QVERIFY(s.dialogs.confirmations.isEmpty());
        QCOMPARE(db.connect()->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0], db::Value("0"));
        QTest::qWait(100);
        QVERIFY(notices(s).isEmpty());
    }

    // A notice is owed in the journal from the commit on; closing with notices that
    // the link has not taken asks first, and they go out after the next start.
    void noticesAreOwedOnDisk()
    {
        DemoDb db;
        Session s(db, {}, nameMask80);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.sim.command("close");
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        bool owedWhileConfirming = false;
        s.dialogs.whileConfirming = [&] { owedWhileConfirming = s.w->client().courier.count() == 1; };
        edit(s)->setText(QStringLiteral("ohne Verbindung"));
        QVERIFY(saveNow(*s.w));
        QVERIFY(owedWhileConfirming);
        s.w->show();
        s.dialogs.answers = {false};
        s.w->close();
        QCOMPARE(s.dialogs.questions.last(),
                 QStringLiteral("1 Patientenmeldungen an den QAV-Server sind noch nicht gesendet. Sie bleiben vorgemerkt "
                                "und werden nach dem n\u00e4chsten Start gesendet. Beenden?"));
        QVERIFY(s.w->isVisible());
        s.dialogs.answers = {true};
        s.w->close();
        QVERIFY(!s.w->isVisible());
        s.w.reset();
        QVERIFY(notices(s).isEmpty());

        s.w = std::make_unique<Tmain>(s.dir.path());
        s.connectLink();
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QTest::qWait(300);
        QCOMPARE(notices(s), QStringList{QStringLiteral("recv EINSATZ|PAT|2026-1201")});
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().courier.count() == 0; }, 3000));
    }

    // A notice another process on the journal claimed stays that process's
    // while it lives (the courier sends nothing of it); once it is killed, the
    // courier's next look sends it, once, with no save or new link needed.
    void aNoticeClaimedByAKilledProcessIsSent()
    {
        DemoDb db;
        Session s(db, {}, nameMask80);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        Holder holder(state::Journal::fileIn(s.dir.dataDir()),
                      {QStringLiteral("notice"), QStringLiteral("2026-1202"), QStringLiteral("17")});
        QVERIFY(holder.claimed > 0);
        s.w->client().courier.sendWaiting();
        QTest::qWait(2500); // longer than the courier waits between looks
        QVERIFY(notices(s).isEmpty());
        holder.kill();
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }, 8000));
        QCOMPARE(notices(s), QStringList{QStringLiteral("recv EINSATZ|PAT|2026-1202")});
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().courier.count() == 0; }, 3000));
    }

    // The list failed to open once (a table was missing at connect): the next
    // account message tries again.
    void aFailedListIsOpenedAtTheNextAccount()
    {
        DemoDb db;
        db.connect()->execute("ALTER TABLE PATEINGABE ALTER COLUMN AKTIV TO AKTIV_ALT");
        Session s(db, {}, nameMask80);
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 10000));
        QVERIFY(s.w->client().database.connected());
        QVERIFY(!s.w->client().database.edb.active());
        db.connect()->execute("ALTER TABLE PATEINGABE ALTER COLUMN AKTIV_ALT TO AKTIV");
        s.sim.command("close");
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv KONFIG|PROGRAMM|RADOZODEVIVI")) == 1; }));
    }

    // A statement that does not prepare leaves no handle behind on the server.
    void aFailedPrepareFreesItsStatement()
    {
        DemoDb db;
        auto c = db.connect();
        auto statements = [&] {
            return std::stoi(*c->queryOnce("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                                  .rows[0][0]);
        };
        const int before = statements();
        for (int i = 0; i < 300; ++i)
            QVERIFY_THROWS_EXCEPTION(db::Error, c->query("SELECT * FROM GIBTESNICHT WHERE X = ?", {std::to_string(i)}));
        QVERIFY2(statements() <= before + 2, qPrintable(QString::number(statements() - before)));
    }
};

QTEST_MAIN(TstExactlyOnce)
#include "tst_exactlyonce.moc"
