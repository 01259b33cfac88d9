// The deployment's patients as the list reads them: on the database worker,
// the row's ID and the mask's columns, newest first, only that deployment's;
// a column that is not a plain name reads nothing; an unreachable database
// is said, never waited for on the window's thread.
#include "dbfixture.h"
#include "session/databasesession.h"
#include "tcpproxy.h"

#include <QtTest>

namespace {
// What the list hears.
struct Heard {
    bool done = false;
    session::PatientRows rows;
    std::string failure;
};

Heard read(session::DatabaseSession &database, const std::string &number, const std::vector<std::string> &columns)
{
    Heard h;
    database.readPatients(number, columns, [&](const session::PatientRows &r, const std::string &f) {
        h.done = true;
        h.rows = r;
        h.failure = f;
    });
    (void)QTest::qWaitFor([&] { return h.done; }, 20000);
    return h;
}

bool open(session::DatabaseSession &database, const std::string &host, const std::string &path,
          const std::string &password)
{
    database.setHostName(host);
    database.setDatabase(path);
    database.setUser("SYSDBA");
    database.setPassword(password);
    database.setTimeout(3);
    bool failed = false;
    QObject::connect(&database, &session::DatabaseSession::openFailed, &database, [&] { failed = true; });
    database.open();
    return QTest::qWaitFor([&] { return database.connected() || failed; }, 20000) && database.connected();
}
} // namespace

class TstPatientList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theDeploymentsPatientsNewestFirst()
    {
        REQUIRE_CLIENT_LIBRARY();
        DemoDb db;
        {
            auto c = db.connect();
            for (const char *row : {"'2026-1201', 'Erster', 'A'", "'2026-1202', 'Anderswo', 'B'",
                                    "'2026-1201', 'Zweiter', NULL"})
                c->execute(std::string("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME, VORNAME) VALUES (") + row + ")");
        }
        session::DatabaseSession database;
        QVERIFY(open(database, db.host, db.path, db.password));
        const Heard h = read(database, "2026-1201", {"NAME", "VORNAME"});
        QVERIFY(h.done);
        QCOMPARE(h.failure, std::string());
        QCOMPARE(h.rows.columns, (std::vector<std::string>{"ID", "NAME", "VORNAME"}));
        QCOMPARE(h.rows.rows.size(), size_t(2));
        QCOMPARE(h.rows.rows[0][1], db::Value("Zweiter"));
        QCOMPARE(h.rows.rows[0][2], db::Value()); // NULL stays NULL
        QCOMPARE(h.rows.rows[1][1], db::Value("Erster"));
        QVERIFY(std::stoll(*h.rows.rows[0][0]) > std::stoll(*h.rows.rows[1][0]));
        QVERIFY(h.rows.readAtMs > 0);
        QCOMPARE(read(database, "gibt es nicht", {"NAME"}).rows.rows.size(), size_t(0));
        database.shutdown(2000);
    }

    void aColumnThatIsNoPlainNameReadsNothing()
    {
        session::DatabaseSession database; // never opened: nothing may be asked of it
        const Heard h = read(database, "2026-1201", {"NAME", "NAME FROM PATIENTEN --"});
        QVERIFY(h.done);
        QVERIFY(!h.failure.empty());
        QVERIFY(h.rows.rows.empty());
    }

    void anUnreachableDatabaseIsSaid()
    {
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        TcpProxy proxy(3050);
        session::DatabaseSession database;
        QVERIFY(open(database, "127.0.0.1/" + std::to_string(proxy.port), db.path, db.password));
        proxy.setDown(true);
        Heard h = read(database, "2026-1201", {"NAME"});
        QVERIFY(h.done);
        QVERIFY2(!h.failure.empty(), "no failure said");
        // Silent: given up at the deadline, the window's thread never blocked.
        proxy.setDown(false);
        proxy.setSilent(true);
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        database.readPatients("2026-1201", {"NAME"}, [&](const session::PatientRows &, const std::string &f) {
            done = true;
            h.failure = f;
        });
        QVERIFY(clock.elapsed() < 100); // asked, not waited for
        QVERIFY(QTest::qWaitFor([&] { return done; }, 8000));
        QVERIFY2(h.failure.find("antwortet nicht") != std::string::npos, h.failure.c_str());
        proxy.setSilent(false);
        database.shutdown(0);
    }
};

QTEST_GUILESS_MAIN(TstPatientList)
#include "tst_patientlist.moc"
