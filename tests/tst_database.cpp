// The database side of the window against the QAV simulator and real Firebird:
// connecting through the server's messages, the deployment list and its refresh.
#include "dbfixture.h"
#include "session.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// The simulator logs what the client sends it as "recv ..." and what it sends itself as "sent
// ...". These are whole log lines, because the tests look them up by exact match as well as by
// count.
const QString program = QStringLiteral("recv KONFIG|PROGRAMM|RADOZODEVIVI");
const QString user = QStringLiteral("recv KONFIG|USER|RADOZODEVIVI");
} // namespace

// Most tests pair a scratch database with a session of window and simulator. The database is
// declared first, so it outlives the session that uses it. Errors gather in a list instead of
// being asserted one at a time, so a test that expects one failure also checks that no second one
// followed.
class TstDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers one full life of the link: set up, list opened, announced, dropped, linked again. The
    // database and the link are separate states here: losing the link leaves the list open, and a
    // second account message must not start the set-up over.
    void connectListAnnounceAndReconnect()
    {
        DemoDb db;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(user) == 1; }));
        QCOMPARE(s.sim.count(program), 1);
        // Order needs the count above as well: indexOf gives -1 for a line that never came, and -1
        // would pass as "before" the user line.
        QVERIFY(s.sim.lines.indexOf(program) < s.sim.lines.indexOf(user));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4); // AKTIV=1 only
        QCOMPARE(s.gridText(0, 0), QStringLiteral("2026-1201"));
        QVERIFY(s.gridText(1, 1).startsWith(QStringLiteral("Brand Lagerhalle")));
        // A screen reader reads a row as "number, description" from either cell.
        for (int col : {0, 1})
            QCOMPARE(s.w->DBGrid1->model()->index(1, col).data(Qt::AccessibleTextRole).toString(),
                     QStringLiteral("2026-1202, ") + s.gridText(1, 1));
        // Nothing has been clicked yet, so the first row is chosen by opening the list alone.
        QCOMPARE(s.currentNumber(), std::string("2026-1201"));
        QVERIFY(s.dialogs.errors.isEmpty());

        s.sim.command("enq");
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv <ACK>")) == 1; }));

        // The server drops the link: the list stays, the caption too.
        s.sim.command("close");
        // The button becoming enabled is the sign that the client has noticed the drop. The status
        // cannot serve for this, since it goes on saying "Aktiv".
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        QCOMPARE(s.status(), QStringLiteral("Aktiv"));
        QVERIFY(s.w->client().database.edb.active());
        // Connecting again: the account comes again but nothing is reopened or re-announced.
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Connecting...")));
        // Two, because the log still holds the account message of the first link.
        QVERIFY(s.sim.waitFor([&] { return s.sim.linesStarting(QStringLiteral("sent KONFIG|DBACCOUNT")).size() == 2; }));
        // An announcement that must not come cannot be waited for, so a wrong one gets 300 ms to
        // show up before the counts are compared with their old value of 1.
        QTest::qWait(300);
        QCOMPARE(s.sim.count(program), 1);
        QCOMPARE(s.sim.count(user), 1);
        QCOMPARE(s.status(), QStringLiteral("Connecting..."));
        QVERIFY(s.dialogs.errors.isEmpty());
        // A longer prefix than the one waited for: both account messages must name the user and
        // show the password masked in the log.
        QCOMPARE(s.sim.linesStarting(QStringLiteral("sent KONFIG|DBACCOUNT|SYSDBA|***")).size(), 2);
    }

    // The account is what triggers connecting, the path is only remembered. An account without a
    // path therefore fails with one error, a path arriving afterwards connects nothing by itself,
    // and the next account succeeds.
    void accountBeforePath()
    {
        DemoDb db;
        Session s(db, {QStringLiteral("--no-config")});
        s.sim.command("send KONFIG|DBACCOUNT|SYSDBA|");
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 10000));
        QVERIFY2(s.dialogs.errors[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.errors[0]));
        QCOMPARE(s.status(), QStringLiteral("Connecting..."));
        s.sim.command(("send KONFIG|DBPATH|" + db.host + "|" + db.path).c_str());
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database() == db.path; }, 5000));
        // Checked once the new path is known to have been taken over, so a false here means it was
        // stored without an attempt to connect.
        QVERIFY(!s.w->client().database.connected());
        // The same path again and the database's own account (the server's needs a password).
        s.sim.command("config");
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        // Still the one error from the account that came too early; the later path and the second
        // account added none.
        QCOMPARE(s.dialogs.errors.size(), 1);
    }

    // The two refresh messages differ while the list is closed: "update" is passed over silently,
    // "pateingabe" reports the closed data set.
    void closedListMessagesBeforeTheDatabaseOpens()
    {
        DemoDb db;
        Session s(db, {QStringLiteral("--no-config")});
        s.sim.command("update");
        QTest::qWait(200);
        QVERIFY(s.dialogs.errors.isEmpty());
        s.sim.command("pateingabe");
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 5000));
        QCOMPARE(s.dialogs.errors, QStringList{q("edb: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar.")});
        // The timer does nothing while the list is closed.
        s.w->client().refreshTick();
        // Any work the tick may have queued has to finish first, or an error it caused could
        // arrive after the count.
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
    }

    // Rereading the list must follow the deployment by its number, not by its row. The three ways
    // to trigger a reread are used in turn: "update", "pateingabe" and the timer's tick.
    void refreshKeepsOrMovesTheSelection()
    {
        DemoDb db;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(2, 0));
        QCOMPARE(s.currentNumber(), std::string("2026-1203"));

        // A second connection stands in for another workstation, so the client learns of the
        // changes only by rereading.
        auto other = db.connect();
        other->execute("UPDATE PATEINGABE SET BESCHREIBUNG = 'anders' WHERE EINSATZNUMMER = '2026-1201'");
        other->execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) VALUES ('2026-1300', 'neu', 1)");
        s.sim.command("update");
        // The inserted deployment takes the list from 4 rows to 5, which shows that the reread is
        // through; the changed description alone would not alter the count.
        QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 5; }, 5000));
        QCOMPARE(s.currentNumber(), std::string("2026-1203"));
        // The grid and the data set each keep a current row. Should they drift apart, the
        // highlighted deployment would not be the one the data set reports.
        QCOMPARE(s.w->DBGrid1->currentIndex().row(), s.w->client().database.edb.currentRow());

        // The selected deployment itself changes, in a column the grid shows and
        // in one it does not: the selection stays on it, wherever it now stands.
        other->execute("UPDATE PATEINGABE SET BESCHREIBUNG = 'verlegt', ORT = 'anderswo' "
                       "WHERE EINSATZNUMMER = '2026-1203'");
        // Closing another deployment brings the count from 5 back to 4, the signal waited for
        // below, and takes a row away from the list around the selected one.
        other->execute("UPDATE PATEINGABE SET AKTIV = 0 WHERE EINSATZNUMMER = '2026-1201'");
        s.sim.command("pateingabe");
        QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 4; }, 5000));
        QCOMPARE(s.currentNumber(), std::string("2026-1203"));
        QCOMPARE(s.w->DBGrid1->currentIndex().row(), s.w->client().database.edb.currentRow());
        QCOMPARE(s.gridText(s.w->client().database.edb.currentRow(), 1), QStringLiteral("verlegt"));

        // The timer rereads too; a deployment that closes leaves nothing chosen.
        other->execute("UPDATE PATEINGABE SET AKTIV = 0");
        s.w->client().refreshTick();
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 0);
        // -1 stands for no current row. The selection must not slide to a neighbour, or patients
        // could be entered for the wrong deployment.
        QCOMPARE(s.w->client().database.edb.currentRow(), -1);
        QCOMPARE(s.w->sb->panelText(0), q("Einsatz 2026-1203 nicht mehr aktiv \x96 bitte neu w\xE4hlen"));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void misbehavingPeerStillSetsUp_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("bytewise") << QStringLiteral("--bytewise");
        QTest::newRow("garbage and stray ETX") << QStringLiteral("--garbage");
        QTest::newRow("split frames") << QStringLiteral("--split");
    }
    // Each fault changes only how the bytes arrive, so the outcome must equal that of a
    // well-behaved peer: one announcement of each kind and no error dialog.
    void misbehavingPeerStillSetsUp()
    {
        QFETCH(QString, fault);
        DemoDb db;
        Session s(db, {fault});
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.sim.command("enq");
        s.sim.command("update");
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv <ACK>")) >= 1; }));
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(user) == 1; }));
        QCOMPARE(s.sim.count(program), 1);
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
    }

    // The announcement hangs on the list having been opened, not on its having rows.
    void emptyListStillAnnounces()
    {
        DemoDb db;
        // Done before the session exists, so the very first read already finds nothing active.
        db.connect()->execute("UPDATE PATEINGABE SET AKTIV = 0");
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(user) == 1; }));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 0);
    }

    // WireCrypt reaches the client library at attach: the attachment is
    // encrypted as [Database] WireCrypt says (Enabled is the library's own
    // default); the test server requires encryption, so "Disabled" is refused.
    // The one on 3050 requires encryption (Firebird's default), the one on
    // 3051 does not encrypt at all (WireCrypt = Disabled in its firebird.conf).
    void theDatabaseLinkIsEncryptedAsTheSettingSays_data()
    {
        // Picks the server, and with it the meaning of the setting: "Enabled" yields TRUE on the
        // encrypting server and FALSE on the plain one, while "Required" and "Disabled" are each
        // refused by the server that cannot agree.
        QTest::addColumn<bool>("plainServer");
        QTest::addColumn<QString>("wireCrypt");
        QTest::addColumn<QString>("encrypted"); // empty: refused, with this text
        QTest::addColumn<QString>("refusal");
        QTest::newRow("Required") << false << QStringLiteral("Required") << QStringLiteral("TRUE") << QString();
        QTest::newRow("Disabled: refused by a server that requires it")
            << false << QStringLiteral("Disabled") << QString()
            << QStringLiteral("der Datenbankserver verlangt eine verschl\u00fcsselte Verbindung, [Database] WireCrypt=Disabled verbietet sie");
        QTest::newRow("Enabled") << false << QStringLiteral("Enabled") << QStringLiteral("TRUE") << QString();
        QTest::newRow("not set") << false << QString() << QStringLiteral("TRUE") << QString();
        QTest::newRow("Required: refused by a server that does not encrypt")
            << true << QStringLiteral("Required") << QString()
            << QStringLiteral("[Database] WireCrypt=Required verlangt eine verschl\u00fcsselte Verbindung, der "
                              "Datenbankserver verschl\u00fcsselt aber nicht");
        QTest::newRow("Enabled: in the clear where the server cannot") << true << QStringLiteral("Enabled")
                                                                        << QStringLiteral("FALSE") << QString();
        QTest::newRow("Disabled, server without encryption") << true << QStringLiteral("Disabled")
                                                             << QStringLiteral("FALSE") << QString();
    }
    // Works on a bare connection without window or simulator, so the refusal text is examined as
    // the exception carries it.
    void theDatabaseLinkIsEncryptedAsTheSettingSays()
    {
        REQUIRE_SERVER();
        QFETCH(bool, plainServer);
        QFETCH(QString, wireCrypt);
        QFETCH(QString, encrypted);
        QFETCH(QString, refusal);
        if (plainServer)
            REQUIRE_PLAIN_SERVER();
        const std::string host = plainServer ? plainServerHost : "127.0.0.1";
        DemoDb db{DemoDb::OnServer{}, host};
        db::Connection c;
        c.setConnectionString(host + ":" + db.path);
        c.setUser("SYSDBA");
        c.setPassword(db.password);
        c.setWireCrypt(wireCrypt.toStdString());
        if (encrypted.isEmpty()) {
            try {
                c.connect();
                // QFAIL returns from the function, so an attachment that should have been refused
                // cannot reach the plain return below and pass.
                QFAIL("attached against the encryption setting");
            } catch (const db::Error &e) {
                // What to change, then Firebird's own words.
                const QString text = QString::fromLatin1(e.what()); // Windows-1252, Latin-1 here
                QVERIFY2(text.contains(refusal), e.what());
                QVERIFY2(text.contains(QStringLiteral("wire encryption")), e.what());
                if (wireCrypt == QStringLiteral("Required"))
                    QVERIFY2(text.contains(QStringLiteral("Firebird-Server 2.1")), e.what());
            }
            return;
        }
        c.connect();
        // The server is asked how this very attachment runs, which proves the setting took effect
        // and was not merely accepted.
        const db::ResultSet rs = c.query("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE");
        QCOMPARE(QString::fromStdString(rs.rows.at(0).at(0).value_or("")).trimmed(), encrypted);
    }

    void serverHostAndSecondWorkstation()
    {
        REQUIRE_SERVER();
        DemoDb db{DemoDb::OnServer{}};
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QCOMPARE(s.w->client().database.connectionString(), "127.0.0.1:" + db.path);
        // The account travelled scrambled and the simulator never prints it.
        QVERIFY(!s.sim.lines.join(QLatin1Char('\n')).contains(QString::fromStdString(db.password)));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4);
        auto other = db.connect();
        // One of the four active deployments closes, hence 3 rows after the tick, with no message
        // from the simulator involved.
        other->execute("UPDATE PATEINGABE SET AKTIV = 0 WHERE EINSATZNUMMER = '2026-1204'");
        s.w->client().refreshTick();
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 3);
        QVERIFY(s.dialogs.errors.isEmpty());
        // The account is never stored: the settings file holds host and port only.
        s.w->close();
        // Read after the window was closed, so that whatever closing writes is included in the
        // search.
        QFile ini(s.dir.file(QStringLiteral("patienten.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray written = ini.readAll();
        QVERIFY(!written.contains(QByteArray::fromStdString(db.password)));
        QVERIFY(!written.contains("SYSDBA"));
    }

    void databaseRefusals_data()
    {
        QTest::addColumn<QByteArray>("setup");  // run on the database before the client connects
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("expected"); // part of the message
        QTest::newRow("wrong password") << QByteArray() << true << QStringLiteral("password");
        QTest::newRow("missing table") << QByteArray("DROP TABLE PATEINGABE") << false
                                       << QStringLiteral("Table unknown");
    }
    // Covers a refusal at attaching and one at opening the list. Both must end alike: one error,
    // the status still "Connecting...", and nothing announced to the server.
    void databaseRefusals()
    {
        REQUIRE_SERVER();
        QFETCH(QByteArray, setup);
        QFETCH(bool, wrongPassword);
        QFETCH(QString, expected);
        DemoDb db{DemoDb::OnServer{}};
        if (!setup.isEmpty())
            db.connect()->execute(setup.toStdString());
        // Changed only after the database was created and prepared with the real password, so just
        // the session's attempt fails. From here on db.password is the wrong one, and that is the
        // text the error message must not contain.
        if (wrongPassword)
            db.password = "wrong-" + db.password;
        Session s(db);
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 10000));
        QVERIFY2(s.dialogs.errors[0].startsWith(QStringLiteral("SQL Error: ")) &&
                     s.dialogs.errors[0].contains(expected),
                 qPrintable(s.dialogs.errors[0]));
        QVERIFY(!s.dialogs.errors[0].contains(QString::fromStdString(db.password)));
        QCOMPARE(s.status(), QStringLiteral("Connecting..."));
        QTest::qWait(200);
        QCOMPARE(s.sim.count(program), 0);
        s.w->client().refreshTick(); // the list is closed: nothing
        QVERIFY(waitIdle(*s.w));
        // The tick neither tried again nor repeated the error.
        QCOMPARE(s.dialogs.errors.size(), 1);
    }
};

// The window needs a full QApplication, which this macro creates; the guiless variant would not
// do.
QTEST_MAIN(TstDatabase)
#include "tst_database.moc"
