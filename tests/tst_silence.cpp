// The window never waits on the network. The database server sits behind a
// relay that goes silent (forwards nothing, closes nothing: a radio link that
// vanished) at each step of the work: the window keeps answering, gives up
// within its deadline with the box or the status of an unreachable database,
// and once the network is back each patient is stored exactly once.
#include "journalfixture.h"
#include "relayed.h"
#include "session/patientsave.h"
#include "session/worker.h"
#include "tcpproxy.h"

#include <QTimer>
#include <atomic>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int deadlineSeconds = 3;
const QByteArray deadlineIni = "[Database]\nTimeout=3\n";
const QString silentText = QStringLiteral("Die Datenbank antwortet nicht (seit 3 s)");

// The longest pause of the window's event loop: a 10 ms timer's ticks.
struct LoopWatch {
    LoopWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { longest = std::max(longest, since.restart()); });
        since.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
};

struct Station : Relayed {
    Station() : Relayed(nameMask, deadlineIni) {}
    ~Station()
    {
        // Whatever was abandoned ends once the relay forwards again (or closes).
        proxy.setSilent(false);
        s.w->client().database.setBeforeCommit({});
        s.w->client().database.setBeforeStatement({});
        (void)QTest::qWaitFor([] { return session::Worker::running() <= 1; }, 10000);
    }
};

// Stores what waits in the journal now and waits until it is gone.
bool drained(Session &s)
{
    return QTest::qWaitFor(
        [&] {
            if (s.w->client().journal.toDrain() > 0 && !s.w->client().database.busy())
                s.w->client().desk.drain();
            return s.w->client().journal.toDrain() == 0;
        },
        20000);
}
} // namespace

class TstSilence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSilentSaveEndsInTimeAndIsStoredOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("before the insert") << QStringLiteral("insert");
        QTest::newRow("between insert and update") << QStringLiteral("update");
        QTest::newRow("during the commit") << QStringLiteral("commit");
    }
    void aSilentSaveEndsInTimeAndIsStoredOnce()
    {
        QFETCH(QString, where);
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        edit(s)->setText(QStringLiteral("einmal"));
        std::atomic<bool> armed = true;
        auto silence = [&] {
            if (armed.exchange(false))
                st.proxy.setSilent(true);
        };
        if (where == QStringLiteral("commit"))
            s.w->client().database.setBeforeCommit(silence);
        else
            s.w->client().database.setBeforeStatement([&, where](std::string_view sql) {
                if ((where == QStringLiteral("insert") && sql == patient::insertSql) ||
                    (where == QStringLiteral("update") && sql.starts_with("UPDATE PATIENTEN SET NAME=")))
                    silence();
            });

        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        s.w->pat_save_button->click();
        // The window goes on; what it stores is what was on screen at the press.
        QVERIFY(s.w->client().desk.saving());
        QCOMPARE(s.w->sb->panelText(0), q("Speichere \x85"));
        QVERIFY(!s.w->pat_save_button->isEnabled() && !s.w->patneu->isEnabled());
        QVERIFY(edit(s)->isReadOnly());
        s.w->pat_save_button->click(); // a second press starts nothing
        QVERIFY(waitSaved(*s.w, deadlineSeconds * 1000 + 3000));
        const qint64 took = clock.elapsed();
        QVERIFY(!armed);
        QVERIFY2(took <= deadlineSeconds * 1000 + 1000, qPrintable(QString::number(took)));
        QVERIFY2(watch.longest < 250, qPrintable(QString::number(watch.longest)));
        // The box of an unreachable database: its error and the question ("Ja").
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(silentText + QStringLiteral("\n\n")), qPrintable(s.dialogs.questions[0]));
        QVERIFY(s.dialogs.confirmations.isEmpty());
        const std::vector<state::Patient> kept = keptPatients(*s.w);
        QCOMPARE(kept.size(), size_t(1));
        // Only a commit that was on its way may have stored the row: then it is noted.
        QCOMPARE(!kept[0].row.empty(), where == QStringLiteral("commit"));
        QCOMPARE(edit(s)->text(), QString());
        QVERIFY(!edit(s)->isReadOnly());

        // The network comes back: the abandoned work goes through or is rolled
        // back, and the kept record is stored exactly once.
        s.w->client().database.setBeforeCommit({});
        s.w->client().database.setBeforeStatement({});
        st.proxy.setSilent(false);
        QVERIFY(drained(s));
        QTest::qWait(500); // an abandoned commit that was on its way has landed by now
        QCOMPARE(names(st.db), std::vector<std::string>{"einmal"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QTest::qWait(200);
        QCOMPARE(notices(s).size(), 1);
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
    }

    // A save whose commit's answer was lost ("Nein": the patient stays with its
    // row) is pressed again, and this second try runs into the deadline while it
    // checks that row: the row stays the patient's, so it is kept with the
    // patient and the drain completes it instead of storing a second one.
    void aSecondTimeOutKeepsTheFirstRow()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        edit(s)->setText(QStringLiteral("zweimal gedr\u00fcckt"));
        s.w->client().database.setBeforeCommit([&] { st.proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        const std::string firstRow = s.w->client().desk.noted().id;
        QVERIFY(!firstRow.empty());
        QCOMPARE(names(st.db), std::vector<std::string>{"zweimal gedr\xFC" "ckt"}); // stored, but not known to be

        st.proxy.setDown(false);
        std::atomic<bool> armed = true;
        s.w->client().database.setBeforeStatement([&](std::string_view sql) {
            if (sql.starts_with("SELECT EINSATZNUMMER FROM PATIENTEN WHERE ID = ?") && armed.exchange(false))
                st.proxy.setSilent(true);
        });
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QVERIFY(!armed);
        QCOMPARE(s.dialogs.questions.size(), 2);
        QVERIFY2(s.dialogs.questions[1].startsWith(silentText), qPrintable(s.dialogs.questions[1]));
        const std::vector<state::Patient> kept = keptPatients(*s.w);
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept[0].row.id, firstRow);

        s.w->client().database.setBeforeStatement({});
        st.proxy.setSilent(false);
        QVERIFY(drained(s));
        QCOMPARE(names(st.db), std::vector<std::string>{"zweimal gedr\xFC" "ckt"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QTest::qWait(200);
        QCOMPARE(notices(s).size(), 1);
    }

    void aSilentRefreshKeepsTheList()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(2, 0));
        st.proxy.setSilent(true);
        QElapsedTimer clock;
        clock.start();
        s.w->client().refreshTick();
        QVERIFY(QTest::qWaitFor([&] { return s.w->sb->panelText(0).startsWith(silentText); },
                                deadlineSeconds * 1000 + 2000));
        QVERIFY2(clock.elapsed() <= deadlineSeconds * 1000 + 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);
        QCOMPARE(s.currentNumber(), std::string("2026-1203"));
        QVERIFY(s.dialogs.errors.isEmpty());
        // Said once: a second silent refresh does not say it again.
        s.w->sb->setPanelText(0, QString());
        s.w->client().refreshTick();
        QVERIFY(waitIdle(*s.w, deadlineSeconds * 1000 + 3000));
        QCOMPARE(s.w->sb->panelText(0), QString());

        st.proxy.setSilent(false);
        st.db.connect()->execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) VALUES ('N-1', 'neu', 1)");
        s.w->client().refreshTick();
        QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 5; }, 10000));
        QCOMPARE(s.currentNumber(), std::string("2026-1203"));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void aSilentAttachEndsInTime()
    {
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        TcpProxy proxy(3050);
        proxy.setSilent(true);
        QElapsedTimer clock;
        clock.start();
        Session s(db, throughProxy(proxy), nameMask, deadlineIni);
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, deadlineSeconds * 1000 + 3000));
        QVERIFY2(clock.elapsed() <= deadlineSeconds * 1000 + 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(s.dialogs.errors, QStringList{silentText});
        QCOMPARE(s.status(), QStringLiteral("Connecting..."));
        QVERIFY(!s.w->client().database.connected());
        // As after any failed attach: the next account message tries again.
        proxy.setSilent(false);
        s.sim.command("close");
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QCOMPARE(s.dialogs.errors.size(), 1);
        (void)QTest::qWaitFor([] { return session::Worker::running() <= 1; }, 10000);
    }

    void aSilentDrainEndsInTimeAndStoresOnce()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        edit(s)->setText(QStringLiteral("vorgemerkt"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        st.proxy.setDown(false);
        st.proxy.setSilent(true);
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        s.w->client().desk.drain();
        QVERIFY(waitIdle(*s.w, deadlineSeconds * 1000 + 3000));
        QVERIFY2(clock.elapsed() <= deadlineSeconds * 1000 + 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(watch.longest < 250, qPrintable(QString::number(watch.longest)));
        QCOMPARE(s.w->client().desk.waiting(), 1); // given back, not lost
        QVERIFY(s.dialogs.errors.isEmpty());

        st.proxy.setSilent(false);
        QVERIFY(drained(s));
        QTest::qWait(500);
        QCOMPARE(names(st.db), std::vector<std::string>{"vorgemerkt"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }

    // A drain's commit goes silent and is given up at its deadline: the record
    // goes back with its row noted. Then the link under the abandoned commit
    // breaks and the network comes back: the abandoned worker re-attaches and
    // tries the record once more, long after its deadline. It must write
    // nothing any more (no note of a row beside the record given back, no
    // commit): the next drain stores the patient once.
    void aGivenUpDrainNeverWritesAfterItsDeadline()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        edit(s)->setText(QStringLiteral("spät"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        st.proxy.setDown(false);
        std::atomic<bool> armed = true;
        s.w->client().database.setBeforeCommit([&] {
            if (armed.exchange(false))
                st.proxy.setSilent(true);
        });
        s.w->client().desk.drain();
        QVERIFY(waitIdle(*s.w, deadlineSeconds * 1000 + 3000));
        QVERIFY(!armed);
        const std::vector<state::Patient> givenBack = keptPatients(*s.w);
        QCOMPARE(givenBack.size(), size_t(1));
        QVERIFY(!givenBack[0].row.empty());

        st.proxy.cutNow(); // the abandoned commit's link breaks
        st.proxy.setSilent(false);
        QVERIFY(QTest::qWaitFor([] { return session::Worker::running() <= 1; }, 15000));
        QTest::qWait(300);
        // Nothing noted or stored by the abandoned worker: the patient is as it was given back.
        const std::vector<state::Patient> after = keptPatients(*s.w);
        QCOMPARE(after.size(), size_t(1));
        QCOMPARE(after[0].row, givenBack[0].row);
        QCOMPARE(after[0].version, givenBack[0].version);
        QVERIFY(names(st.db).empty());

        s.w->client().database.setBeforeCommit({});
        QVERIFY(drained(s));
        QCOMPARE(names(st.db), std::vector<std::string>{"sp\xE4t"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QTest::qWait(200);
        QCOMPARE(notices(s).size(), 1);
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
    }

    void aSlowServerStillSaves()
    {
        // Every statement takes 3 s on the server: longer in all than the
        // deadline, but the server keeps answering, so nothing is given up.
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        {
            auto c = db.connect();
            for (const char *when : {"INSERT", "UPDATE"})
                c->execute(std::string("CREATE TRIGGER SLOW_") + when + " FOR PATIENTEN BEFORE " + when +
                           " AS DECLARE t0 TIMESTAMP; BEGIN t0 = CAST('NOW' AS TIMESTAMP); "
                           "WHILE (DATEDIFF(MILLISECOND FROM t0 TO CAST('NOW' AS TIMESTAMP)) < 3000) DO t0 = t0; END");
        }
        Session s(db, {}, nameMask, "[Database]\nTimeout=5\n");
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        edit(s)->setText(QStringLiteral("langsam"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(saveNow(*s.w));
        QVERIFY2(clock.elapsed() > 5000, qPrintable(QString::number(clock.elapsed()))); // longer than the deadline
        QVERIFY(s.dialogs.questions.isEmpty());
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QCOMPARE(names(db), std::vector<std::string>{"langsam"});
    }

    void theWindowsConnectionRefusesTheWindowsThread()
    {
        // A connection told which thread is the window's refuses to reach the
        // client library from it: an assert in debug builds, an error otherwise.
        const pid_t child = fork();
        if (child == 0) {
            db::Connection c;
            c.refuseThread(std::this_thread::get_id());
            c.setConnectionString("/nonexistent/refused.fdb");
            try {
                c.connect();
            } catch (const util::Error &) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
#ifdef NDEBUG
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
#else
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
#endif
        // The same call from another thread reaches the library (and fails there).
        std::string failure;
        const std::thread::id window = std::this_thread::get_id();
        std::thread([&] {
            db::Connection c;
            c.refuseThread(window);
            c.setConnectionString("/nonexistent/refused.fdb");
            try {
                c.connect();
            } catch (const std::exception &e) {
                failure = e.what();
            }
        }).join();
        QVERIFY2(QString::fromStdString(failure).startsWith(QStringLiteral("SQL Error: ")), failure.c_str());
    }
};

QTEST_MAIN(TstSilence)
#include "tst_silence.moc"
