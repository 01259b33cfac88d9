// What goes wrong at a deployment: a misbehaving server link, a database server
// that goes away, hostile values in the form. The client must go on, say what
// happened, and never store half a record.
#include "servercontrol.h"
#include "session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

namespace {
const QString scripts = QStringLiteral(ROZ_SOURCE_DIR "/scripts/firebird-server");
} // namespace

// Each test builds its own demo database and session, so no test depends on rows or messages left
// by another. Faults are caused from outside, through simulator commands, altered tables or the
// server script; the checks then read the client's dialogs, the database and what the simulator
// received.
class TstFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void megabytePayloadIsHandledOnce()
    {
        DemoDb db;
        Session s(db, {QStringLiteral("--no-config")});
        // A million bytes will not arrive in one read, so the client has to join the pieces into
        // one message. The wait looks at the length only; the comparison after it also catches
        // pieces lost, doubled or out of order.
        const std::string path(1000000, 'p');
        s.sim.command("send KONFIG|DBPATH||" + QByteArray::fromStdString(path));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database().size() == path.size(); }, 20000));
        QCOMPARE(s.w->client().database.database(), path);
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void enquiryFloodKeepsTheClientResponsive()
    {
        DemoDb db;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QByteArray flood = "raw ";
        // The doubled backslash sends the four characters \x05 to the simulator, which turns them
        // into the ENQ byte. Five commands of 20000 make 100000 enquiries, the upper limit for the
        // answers checked below.
        for (int i = 0; i < 20000; ++i)
            flood += "\\x05";
        for (int i = 0; i < 5; ++i)
            s.sim.command(flood);
        // The window's own events still come through while the flood is handled.
        bool ticked = false;
        // The timer can fire only when the event loop gets a turn, so a client that worked through
        // the whole flood in one go would miss the two seconds.
        QTimer::singleShot(10, [&] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked; }, 2000));
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv <ACK>")) >= 1; }));
        // Every read with an ENQ is answered once: never more answers than floods' bytes.
        QVERIFY(s.sim.count(QStringLiteral("recv <ACK>")) <= 100000);
        // An ordinary message after the flood must still be recognised and take effect.
        s.sim.command("send KONFIG|DBPATH||after-flood");
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database() == "after-flood"; }, 10000));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void abruptCloseInTheMiddleOfAFrameThenReconnect()
    {
        DemoDb db;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        const QString announced = QStringLiteral("recv KONFIG|PROGRAMM|RADOZODEVIVI");
        // Waiting for the announcement first makes sure that the abort cannot cut it off, which
        // would spoil the count at the end.
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(announced) == 1; }));
        s.sim.command("abort");
        // The button becoming enabled is the sign that the client has noticed the loss.
        QVERIFY(QTest::qWaitFor([&] { return s.w->connect_button->isEnabled(); }, 5000));
        QTest::qWait(100);
        // A reset connection may be reported as the socket's own message; nothing else.
        for (const QString &e : s.dialogs.errors)
            QVERIFY2(e.startsWith(QStringLiteral("Windows-Socket-Fehler: ")) && e.contains(QStringLiteral("(10054)")),
                     qPrintable(e));
        // There may or may not have been a reset message, so the later check compares with this
        // count instead of zero.
        const qsizetype before = s.dialogs.errors.size();
        // Losing the link leaves the status alone.
        QCOMPARE(s.status(), QStringLiteral("Aktiv"));
        // The half frame of the old connection does not glue onto the new one.
        s.connectLink();
        s.sim.command("send KONFIG|DBPATH||fresh");
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database() == "fresh"; }, 5000));
        QCOMPARE(s.dialogs.errors.size(), before);
        QCOMPARE(s.sim.count(announced), 1);
    }

    void hostileValuesAreStoredVerbatim()
    {
        DemoDb db;
        // The doubled quote is SQL escaping: the stored number is O'1|x. Its bar is also the
        // separator in link messages, so this one value tests both the statement and the notice.
        db.connect()->execute("INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV) "
                              "VALUES ('O''1|x', 'quote and bar in the number', 1)");
        // One control of each kind, each bound to a column of its own, so that a value handled
        // wrongly can be traced to its control. The fixed list cannot be typed into, so its
        // hostile text comes from the mask itself.
        const QByteArray mask =
            "<edit name=\"e\" field=\"NAME\" top=\"300\">"
            "<memo name=\"m\" field=\"VERLETZUNGEN\" text=\"\" top=\"330\">"
            "<combobox name=\"free\" field=\"VORNAME\" top=\"400\">"
            "<combobox name=\"list\" field=\"SICHTUNG\" dropdownlist=\"1\" top=\"430\" "
            "newitem1=\"');DROP TABLE X;--\">"
            "<checkbox name=\"c\" field=\"TRANSPORT\" top=\"460\">";
        Session s(db, {}, mask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        // Holds what could end a literal or start a comment in SQL, along with a backslash, a
        // double quote and the LIKE wildcards.
        const QString evil = QStringLiteral("x'); DELETE FROM PATIENTEN; -- \\ \" '' %_");
        qobject_cast<ui::JvEdit *>(s.w->components().find("e"))->setText(evil);
        qobject_cast<QPlainTextEdit *>(s.w->components().find("m"))->setPlainText(evil + QStringLiteral("\n") + evil);
        qobject_cast<QComboBox *>(s.w->components().find("free"))->setEditText(evil);
        qobject_cast<QComboBox *>(s.w->components().find("list"))->setCurrentIndex(0);
        // The row is searched by its number, as its place in the list is not assumed. If it is not
        // found, -1 stops the test before an invalid index is selected.
        int row = -1;
        for (int r = 0; r < s.w->DBGrid1->model()->rowCount(); ++r)
            if (s.gridText(r, 0) == QStringLiteral("O'1|x"))
                row = r;
        QVERIFY(row >= 0);
        // The selected row supplies the deployment number that is stored with the patient and sent
        // in the notice.
        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(row, 0));
        QVERIFY(saveNow(*s.w));
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        const db::ResultSet rs = db.connect()->query(
            "SELECT EINSATZNUMMER, NAME, VERLETZUNGEN, VORNAME, SICHTUNG, TRANSPORT FROM PATIENTEN");
        // Exactly one row: the save inserted once, and the DELETE inside the values was stored as
        // text and not run.
        QCOMPARE(rs.rows.size(), size_t(1));
        const std::string v = ui::fromQ(evil);
        QCOMPARE(*rs.rows[0][0], std::string("O'1|x"));
        QCOMPARE(*rs.rows[0][1], v);
        // The memo's line break is stored as CR LF, although the text was set with a plain
        // newline.
        QCOMPARE(*rs.rows[0][2], v + "\r\n" + v);
        QCOMPARE(*rs.rows[0][3], v);
        QCOMPARE(*rs.rows[0][4], std::string("');DROP TABLE X;--"));
        // The box was not ticked, and that is stored as 0, not as NULL.
        QCOMPARE(*rs.rows[0][5], std::string("0"));
        QVERIFY(s.sim.waitFor([&] { return s.sim.count(QStringLiteral("recv EINSATZ|PAT|O'1|x")) == 1; }));
    }

    void missingDeploymentNumberColumn()
    {
        DemoDb db;
        {
            // The connection lives only in this block, so it is closed before the session opens
            // the changed table.
            auto c = db.connect();
            c->execute("RECREATE TABLE PATEINGABE (NR VARCHAR(20), BESCHREIBUNG VARCHAR(100), AKTIV INTEGER)");
            c->execute("INSERT INTO PATEINGABE VALUES ('1', 'ohne Nummernspalte', 1)");
        }
        Session s(db, {}, "<edit name=\"e\" field=\"NAME\">");
        // The list opens even without the column; the lack is reported only when the save asks for
        // the number, before any patient is written.
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors, QStringList{QStringLiteral("edb: Das Feld 'EINSATZNUMMER' wurde nicht gefunden.")});
        QCOMPARE(db.connect()->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0], db::Value("0"));
    }

    void databaseServerStopsWhileListing()
    {
        REQUIRE_SERVER_CONTROL();
        // Declared before the database and the session, so it is destroyed after both.
        ServerBack back;
        // Held by a pointer so that the database outlives the try block, while a failure to create
        // it is reported with its reason.
        std::unique_ptr<DemoDb> made;
        try {
            made = std::make_unique<DemoDb>(DemoDb::OnServer{});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        DemoDb &db = *made;
        Session s(db);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(serverCommand(QStringLiteral("stop")));
        // Ticks as the timer delivers them: through the standard error display.
        s.w->Timer1->setInterval(50);
        // Two errors are needed to show that the timer goes on after the first failed refresh.
        QVERIFY(QTest::qWaitFor([&] { return s.dialogs.errors.size() >= 2; }, 10000)); // at every tick
        for (const QString &e : s.dialogs.errors)
            QVERIFY2(e.startsWith(QStringLiteral("SQL Error: ")), qPrintable(e));
        QCOMPARE(s.w->DBGrid1->model()->rowCount(), 4); // the last list stays shown
        QCOMPARE(s.status(), QStringLiteral("Aktiv"));
        // The link does not depend on the database server, so its messages must still be handled
        // while that server is down.
        s.sim.command("send KONFIG|DBPATH||still-listening");
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().database.database() == "still-listening"; }, 5000));
    }

    void databaseServerKilledDuringASave()
    {
        REQUIRE_SERVER_CONTROL();
        ServerBack back;
        // The trigger slows updates only, not inserts, so this test relies on the save updating
        // its row before it commits. If the save stopped doing so, the time check below would
        // fail.
        DemoDb db{DemoDb::OnServer{}};
        // The update takes a while on the server, long enough to kill the server meanwhile.
        db.connect()->execute("CREATE TRIGGER SLOW FOR PATIENTEN BEFORE UPDATE AS DECLARE i INTEGER = 0; "
                              "BEGIN WHILE (i < 20000000) DO i = i + 1; END");
        Session s(db, {}, "<edit name=\"e\" field=\"NAME\">");
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        qobject_cast<ui::JvEdit *>(s.w->components().find("e"))->setText(QStringLiteral("kept"));
        // The save keeps this thread busy, so a separate process does the killing, half a second
        // from now.
        QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; ") + scripts + QStringLiteral(" kill")});
        QElapsedTimer clock;
        clock.start();
        // The database is unreachable now: the error comes with the offer to keep
        // the patient for later, which the user declines here.
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        // The limit is a little under the 500 ms delay because the clock starts after the process.
        // A faster save would have finished before the kill and proved nothing.
        QVERIFY2(clock.elapsed() >= 400, "the save ended before the server was killed: make the trigger slower");
        // The SQL error appears inside the question, not in an error box of its own.
        QVERIFY(s.dialogs.errors.isEmpty());
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.questions[0]));
        QVERIFY(s.dialogs.confirmations.isEmpty());
        // After the refusal the mask still holds what was typed, so the clerk can save again.
        QCOMPARE(qobject_cast<ui::JvEdit *>(s.w->components().find("e"))->text(), QStringLiteral("kept"));
        // The server has to run again before the table can be read. The transaction cut off by the
        // kill was not committed, so no row may show.
        QVERIFY(serverCommand(QStringLiteral("start")));
        QCOMPARE(db.connect()->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0], db::Value("0"));
        // Leaves time for a wrongly sent notice to arrive; without the wait the count could be
        // zero merely because it was read too early.
        QTest::qWait(200);
        QCOMPARE(s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")).size(), 0);
    }
};

// The sessions use real widgets, so this test needs the full application object.
QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
