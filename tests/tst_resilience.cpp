// The session heals after faults: the database server restarts or the link to
// it breaks (the connection attaches again and no record is stored twice), the
// QAV link is down when a patient is saved (the notice waits), a link dies
// silently (keep-alive), and the link comes back by itself when asked to.
#include "servercontrol.h"
#include "relayed.h"
#include "tcpproxy.h"

#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// Compared as the whole list of confirmations, so a second box or another wording fails the test
// as well as a missing one.
const QString saved = QStringLiteral("Patientendaten gespeichert!");


// The simulator's database host: the server through a relay the test can cut.
int getIntOption(int fd, int level, int option)
{
    // Stays -1 when the option cannot be read, which matches none of the values the keep-alive
    // test expects, so a closed or wrong descriptor fails there instead of passing by chance.
    int v = -1;
    socklen_t len = sizeof v;
    return ::getsockopt(fd, level, option, &v, &len) == 0 ? v : -1;
}
} // namespace

// Each test builds its own database and session, so rows, boxes and counts start fresh. The faults
// come from outside the client (server commands, a relay that is cut, simulator commands), and the
// result is read from the boxes shown, the rows stored and the lines the simulator printed.
class TstResilience : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveAndRefreshAfterTheServerRestarted()
    {
        REQUIRE_SERVER_CONTROL();
        // Declared before the database and the session, so it is destroyed after both, also when a
        // failed check leaves the function early.
        ServerBack back;
        DemoDb db{DemoDb::OnServer{}};
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        edit(s, "e")->setText(QStringLiteral("nach Neustart"));
        // The server is up again before the save, but the attachment the session opened earlier
        // died with the old process. The save has to notice that and attach anew without showing a
        // box.
        QVERIFY(serverCommand(QStringLiteral("kill")));
        QVERIFY(serverCommand(QStringLiteral("start")));

        QVERIFY(saveNow(*s.w));
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.dialogs.confirmations, QStringList{saved});
        QCOMPARE(names(db), std::vector<std::string>{"nach Neustart"});
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv EINSATZ|PAT|2026-1201")) == 1; }));

        // The list goes on being refreshed, by the timer and by the server's messages.
        QVERIFY(serverCommand(QStringLiteral("kill")));
        QVERIFY(serverCommand(QStringLiteral("start")));
        // The row is inserted without going through the client, so only a refresh can bring it
        // into the list: four demo rows and N-1 make 5, and N-2 below makes 6.
        db.connect()->execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) VALUES ('N-1', 'neu', 1)");
        s.w->Timer1->setInterval(50);
        QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 5; }, 5000));
        QVERIFY(serverCommand(QStringLiteral("kill")));
        QVERIFY(serverCommand(QStringLiteral("start")));
        // With the timer stopped before N-2 is inserted, the sixth row can only come from the
        // refresh that the simulator's message sets off.
        s.w->Timer1->stop();
        db.connect()->execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) VALUES ('N-2', 'neu', 1)");
        s.sim.command("pateingabe");
        QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 6; }, 5000));
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.status(), QStringLiteral("Aktiv"));
        // Nothing happened for the QAV server: no second announcement.
        QCOMPARE(s.sim.count(QStringLiteral("recv KONFIG|PROGRAMM|RADOZODEVIVI")), 1);
    }

    // Unlike after a quick restart, attaching again fails here too. The failed save must leave the
    // typed text in the mask, so that the same text can be saved once the server is back.
    void serverStillDownShowsTheErrorAndTheNextSaveWorks()
    {
        REQUIRE_SERVER_CONTROL();
        ServerBack back;
        DemoDb db{DemoDb::OnServer{}};
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        edit(s, "e")->setText(QStringLiteral("zweiter Versuch"));
        QVERIFY(serverCommand(QStringLiteral("kill")));
        s.dialogs.answers = {false}; // not kept for later: the mask keeps the patient
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.questions[0]));
        QVERIFY(s.dialogs.confirmations.isEmpty());
        QCOMPARE(edit(s, "e")->text(), QStringLiteral("zweiter Versuch"));
        // The timer's refresh fails as well while the server is away, and the list stays.
        s.w->Timer1->setInterval(50);
        // Two errors, not one: the timer has to go on trying after its first failed refresh.
        QVERIFY(QTest::qWaitFor([&] { return s.dialogs.errors.size() >= 2; }, 5000));
        s.w->Timer1->stop();
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);

        QVERIFY(serverCommand(QStringLiteral("start")));
        // The failed refreshes have already left errors in the list, so the second save is judged
        // by whether the list grows, not by whether it is empty.
        const qsizetype before = s.dialogs.errors.size();
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), before);
        QCOMPARE(s.dialogs.confirmations, QStringList{saved});
        QCOMPARE(names(db), std::vector<std::string>{"zweiter Versuch"});
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv EINSATZ|PAT|2026-1201")) == 1; }));
    }

    void aFailingRefreshOpensOneBoxAtATime()
    {
        REQUIRE_SERVER_CONTROL();
        ServerBack back;
        DemoDb db{DemoDb::OnServer{}};
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(serverCommand(QStringLiteral("kill")));
        // The clerk takes a while to answer each box while the timer goes on ticking.
        s.dialogs.holdErrorsOpenMs = 1500;
        // At 50 ms a tick, about 30 ticks fall into the 1500 ms a box stays open. None of them may
        // open another box; the second error has to wait until the first box is closed, which is
        // why the limit below is generous.
        s.w->Timer1->setInterval(50);
        QVERIFY(QTest::qWaitFor([&] { return s.dialogs.errors.size() >= 2; }, 15000));
        s.w->Timer1->stop();
        QCOMPARE(s.dialogs.mostOpen, 1);
        QVERIFY2(s.dialogs.errors[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.errors[0]));
        QVERIFY(serverCommand(QStringLiteral("start")));
    }

    void refreshAfterTheLinkToTheDatabaseBroke_data()
    {
        QTest::addColumn<bool>("duringTheQuery");
        QTest::newRow("between two refreshes") << false;
        QTest::newRow("in the middle of a refresh") << true;
    }
    void refreshAfterTheLinkToTheDatabaseBroke()
    {
        QFETCH(bool, duringTheQuery);
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        if (duringTheQuery) {
            // The list becomes a view over a procedure that takes a while.
            auto c = db.connect();
            // The rows are copied before the table is dropped, and the view takes over its name
            // and columns, so the client's own query runs unchanged. The procedure counts to
            // 3000000 before it returns the first row, which keeps the query busy when the cut
            // comes.
            c->execute("CREATE TABLE PATEINGABE_T (EINSATZNUMMER VARCHAR(20), BESCHREIBUNG VARCHAR(100), AKTIV INTEGER)");
            c->execute("INSERT INTO PATEINGABE_T SELECT EINSATZNUMMER, BESCHREIBUNG, AKTIV FROM PATEINGABE");
            c->execute("CREATE PROCEDURE SLOW RETURNS (EINSATZNUMMER VARCHAR(20), BESCHREIBUNG VARCHAR(100), AKTIV INTEGER) AS "
                       "DECLARE i INTEGER = 0; BEGIN WHILE (i < 3000000) DO i = i + 1; "
                       "FOR SELECT EINSATZNUMMER, BESCHREIBUNG, AKTIV FROM PATEINGABE_T INTO :EINSATZNUMMER, :BESCHREIBUNG, :AKTIV DO SUSPEND; END");
            c->execute("DROP TABLE PATEINGABE");
            c->execute("CREATE VIEW PATEINGABE AS SELECT * FROM SLOW");
        }
        TcpProxy proxy(3050);
        Session s(db, throughProxy(proxy), nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);
        // Picks the third row, so a refresh that falls back to the top of the list is caught. The
        // patient's number is compared afterwards, not the row's position.
        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(2, 0));
        const std::string selected = s.currentNumber();

        // The cut has to fall while this thread is occupied with the refresh, so it comes from a
        // second thread 150 ms later. In the other case the link is already dead when the refresh
        // begins.
        std::thread cutter;
        if (duringTheQuery)
            cutter = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                proxy.cutNow();
            });
        else
            proxy.cutNow();
        QElapsedTimer clock;
        clock.start();
        s.w->client().refreshTick(); // the timer's tick, as the event loop runs it
        QVERIFY(waitIdle(*s.w));
        // Without the slow query no thread was started, and joining an empty std::thread would
        // throw.
        if (cutter.joinable())
            cutter.join();
        if (duringTheQuery)
            QVERIFY2(clock.elapsed() > 150, "the refresh ended before the cut: make the procedure slower");
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);
        QCOMPARE(s.currentNumber(), selected);
    }

    void commitCutOffStoresTheRecordOnce_data()
    {
        QTest::addColumn<bool>("serverCommitted");
        QTest::newRow("the commit never reached the server") << false;
        QTest::newRow("the server committed, its answer was lost") << true;
    }
    // In both cases the client sees the same thing, a link that dies around the commit, but the
    // right answer differs: if nothing was stored the save must be repeated, and if the row is
    // there a repeat would store it twice. Exactly one row "einmal" must result either way.
    void commitCutOffStoresTheRecordOnce()
    {
        QFETCH(bool, serverCommitted);
        REQUIRE_SERVER();
        Relayed r(nameMask);
        DemoDb &db = r.db;
        TcpProxy &proxy = r.proxy;
        Session &s = r.s;
        edit(s, "e")->setText(QStringLiteral("einmal"));
        std::atomic<int> commits = 0;
        s.w->client().database.setBeforeCommit([&] {
            // Only the first commit is disturbed. Any later one, such as that of a repeated save,
            // goes through; otherwise the save could never succeed.
            if (commits++ > 0)
                return;
            if (serverCommitted)
                proxy.cutAfterNextAnswer();
            else
                proxy.cutNow();
        });
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        // Makes sure the intended fault took place: the answer was swallowed in the one case and
        // not in the other.
        QCOMPARE(proxy.answerSwallowed(), serverCommitted);
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.dialogs.confirmations, QStringList{saved});
        QCOMPARE(names(db), std::vector<std::string>{"einmal"});
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv EINSATZ|PAT|2026-1201")) == 1; }));
        QCOMPARE(edit(s, "e")->text(), QString()); // reset as after every save
    }

    void commitCutOffWhileTheServerIsGoneIsCompletedByTheNextPress()
    {
        REQUIRE_SERVER();
        Relayed r(nameMask);
        DemoDb &db = r.db;
        TcpProxy &proxy = r.proxy;
        Session &s = r.s;
        edit(s, "e")->setText(QStringLiteral("erst so"));
        // The server commits, the answer is lost, and re-attaching fails too: whether
        // the row is stored cannot be told yet.
        s.w->client().database.setBeforeCommit([&] { proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY(s.dialogs.confirmations.isEmpty());
        // The row is already in the database although the user was shown a question and no
        // confirmation. This is the state the next press has to sort out.
        QCOMPARE(names(db), std::vector<std::string>{"erst so"});
        // The client keeps a note of the unsettled save, which lets the next press find the row it
        // may already have written.
        QVERIFY(!s.w->client().desk.noted().empty());
        // The user corrects the field and presses again once the database is back:
        // the same row is completed, no second one appears.
        proxy.setDown(false);
        edit(s, "e")->setText(QStringLiteral("dann so"));
        QVERIFY(saveNow(*s.w));
        QVERIFY(s.dialogs.errors.isEmpty());
        QCOMPARE(s.dialogs.confirmations, QStringList{saved});
        // A plain second insert would leave two rows, "erst so" and "dann so"; completing the
        // noted one leaves a single row with the corrected text.
        QCOMPARE(names(db), std::vector<std::string>{"dann so"});
    }

    void noticesWaitForTheNextLink()
    {
        DemoDb db;
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.sim.command("close");
        // The button becomes enabled once the client has seen the link end. Saving earlier could
        // still send the notice over the closing link.
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        // Row 1 is saved before row 0, so the notices must arrive as 1202, 1201. A queue sorted by
        // number or by list position would fail the comparison below.
        for (int row : {1, 0}) {
            s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(row, 0));
            edit(s, "e")->setText(QStringLiteral("ohne Verbindung"));
            QVERIFY(saveNow(*s.w));
        }
        QCOMPARE(s.dialogs.confirmations.size(), 2);
        QCOMPARE(s.w->client().courier.count(), 2);
        QTest::qWait(100);
        QCOMPARE(s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")).size(), 0);

        s.connectLink();
        const QStringList expected{QStringLiteral("recv EINSATZ|PAT|2026-1202"),
                                   QStringLiteral("recv EINSATZ|PAT|2026-1201")};
        QVERIFY(s.sim.waitFor([&] { return s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")).size() >= 2; }));
        // The wait above ends at the second notice; this pause gives a repeated one time to show
        // up before the exact comparison.
        QTest::qWait(200);
        QCOMPARE(s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")), expected); // in order, each once
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().courier.count() == 0; }, 3000));
        QVERIFY(s.dialogs.errors.isEmpty());

        // On a healthy link a notice goes out at once and is not kept.
        QVERIFY(saveNow(*s.w));
        QVERIFY(s.sim.waitFor([&] { return s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")).size() == 3; }));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().courier.count() == 0; }, 3000));
    }

    void deadLinksAreNoticedByKeepAlive()
    {
        DemoDb db;
        Session s(db, {QStringLiteral("--no-config")});
        const int fd = int(s.w->TCPClient->socketDescriptor());
        QVERIFY(fd >= 0);
        QCOMPARE(getIntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        // A silent link is probed after 30 s, then every 10 s, and given up after 3 unanswered
        // probes: 30 + 3 * 10 = 60 s. The last option, in milliseconds, sets the same 60 s for
        // sent data that is never acknowledged.
        QCOMPARE(getIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
        QCOMPARE(getIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(getIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
        QCOMPARE(getIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
    }

    void automaticReconnect()
    {
        DemoDb db;
        Session s(db, {}, {}, "[Server]\nReconnect=1\n");
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        const QString configSent = QStringLiteral("sent KONFIG|DBPATH||") + QString::fromStdString(db.path);
        // The simulator sends this line once for each link, so the count tells the links apart: 1
        // now, 2 after the client has come back.
        QCOMPARE(s.sim.count(configSent), 1);
        s.sim.command("close");
        QVERIFY(s.waitStatus(QStringLiteral("Verbindungsversuch in 1 s")));
        // Back by itself, through the same road as the button.
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(configSent) == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().link.active(); }, 5000));
        QCOMPARE(s.status(), QStringLiteral("Connecting..."));
        QVERIFY(!s.w->connect_button->isEnabled());

        // The server is gone: attempts keep failing without a box.
        s.sim.proc.kill();
        s.sim.proc.waitForFinished(3000);
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        // Leaves time for automatic attempts to run and fail; a box opened by one of them would
        // show up in the errors.
        QTest::qWait(3500);
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QVERIFY(s.status().startsWith(QStringLiteral("Verbindungsversuch in ")));
        // A press of the button is the user's own attempt: its failure is shown.
        s.w->connect_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 5000));
        QCOMPARE(s.dialogs.errors, QStringList{QStringLiteral("Asynchroner Socket-Fehler 10061.")});
    }

    // The counterpart to the test above, without the Reconnect setting: after the link ends, only
    // the button could bring it back.
    void noReconnectByDefault()
    {
        DemoDb db;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.sim.command("close");
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        // Longer than the 1 s the client announces before its first automatic attempt, so an
        // unwanted one would have begun by now.
        QTest::qWait(1500);
        QCOMPARE(s.status(), QStringLiteral("Aktiv"));
        QVERIFY(!s.w->client().link.active());
        QCOMPARE(s.sim.linesStarting(QStringLiteral("sent KONFIG|DBPATH")).size(), 1);
    }
};

QTEST_MAIN(TstResilience)
#include "tst_resilience.moc"
