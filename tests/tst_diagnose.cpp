// The connection test (--diagnose): every step OK against the simulator with an
// embedded database and with the server; the failing step named when the QAV
// server, the database path or the database server is not there; counts of
// what waits, never contents; the password never printed; no display needed.
#include "app/diagnose.h"
#include "dbfixture.h"
#include "qavsimprocess.h"
#include "drainrun.h"
#include "support.h"
#include "tcpproxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <set>
#include <QTcpServer>
#include <cstdio>

namespace {
// Handed to the simulator when the database fixture has no password of its own, and then searched
// for in the report. It is a distinctive word, so finding it in the output can only mean that the
// program printed it.
const QString password = QStringLiteral("Geheim-4711-Kennwort");

// A workstation's files in a scratch folder, pointed at a QAV server.
struct Workstation {
    // Only host and port are written, so every other setting keeps its default unless a test
    // overwrites the file. The port may be one where nobody listens; nothing is contacted before
    // run().
    explicit Workstation(int port, const QByteArray &mask = sampleMask()) {
        dir.writeMask(mask);
        dir.write(QStringLiteral("patienten.ini"),
                  QStringLiteral("[Server]\nHost=127.0.0.1\nPort=%1\n").arg(port).toUtf8());
    }
    struct Run {
        int status = -1;
        QByteArray bytes;
        QStringList lines;
        // "FEHLER " is 7 characters long, so mid(7) starts at the step's name and section() ends
        // it at the first colon: "FEHLER Maske: ..." gives "Maske". Several names are joined by
        // commas, and the result is empty when no step failed. The closing "Ergebnis: FEHLER bei
        // ..." is not counted, as it does not start with the word.
        QString failed() const // the failing steps' names
        {
            QStringList out;
            for (const QString &l : lines)
                if (l.startsWith(QStringLiteral("FEHLER ")))
                    out << l.mid(7).section(QLatin1Char(':'), 0, 0);
            return out.join(QLatin1Char(','));
        }
        // Counts the lines that begin with "OK ". Indented lines and the closing "Ergebnis: alle
        // 12 Schritte OK" do not begin that way, so they never raise the number.
        int ok() const {
            return int(std::count_if(lines.begin(), lines.end(), [](const QString &l) {
                return l.startsWith(QStringLiteral("OK "));
            }));
        }
        QString text() const { return lines.join(QLatin1Char('\n')); }
        // The steps' own lines (what a step lists stands indented beneath it).
        QStringList steps() const {
            QStringList out;
            for (const QString &l : lines)
                if (l.startsWith(QStringLiteral("OK ")) || l.startsWith(QStringLiteral("FEHLER ")))
                    out << l;
            return out;
        }
        // The indented lines beneath the step `name`.
        QStringList beneath(const QString &name) const {
            QStringList out;
            bool in = false;
            for (const QString &l : lines) {
                // An unindented line opens or ends a block. "OK" with its five blanks is as wide
                // as "FEHLER ", so mid(7) finds the name in both kinds of line. The colon is part
                // of the comparison so that a step whose name merely begins with `name` does not
                // match.
                if (!l.startsWith(QLatin1Char(' ')))
                    in = l.mid(7).startsWith(name + QLatin1Char(':'));
                else if (in)
                    out << l.trimmed();
            }
            return out;
        }
    };
    // The usual case: settings, mask and data all lie in the workstation's own folder. runIn() is
    // for a test that lays out its locations itself, and then nothing in this folder is read
    // through them.
    Run run(const app::DiagnoseOptions &o = {}) const { return runIn(app::Locations::portableIn(dir.path()), o); }
    Run runIn(const app::Locations &l, const app::DiagnoseOptions &o = {}) const {
        // The report goes into a temporary file because diagnosetool() writes to a FILE*. The
        // rewind() after it is needed: reading would otherwise start at the end of what was
        // written. fclose() also removes the file.
        std::FILE *out = std::tmpfile();
        Run r;
        r.status = app::diagnosetool(l, out, o);
        std::rewind(out);
        QByteArray bytes;
        char buf[4096];
        // fread() returns 0 at the end of the file, which ends the loop. The length is passed to
        // append() because the buffer has no terminating zero.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
            bytes.append(buf, qsizetype(n));
        std::fclose(out);
        // The bytes are kept as written for the JSON test, which parses the document whole. The
        // lines leave out empty ones, so that lines.last() is the result line and not the empty
        // piece after the final line break.
        r.bytes = bytes;
        r.lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return r;
    }
    // Open to the tests, which put other settings into it or fill its data folder before a run.
    AppDir dir;
};

// Host, path and password are read from `db` at this moment. A test that wants a wrong path, host
// or password must therefore change `db` before this call; a later change would not reach the
// simulator. `more` is appended after the fixed arguments.
QavSim simulator(const DemoDb &db, QStringList more = {}) {
    return QavSim(QStringList{QStringLiteral("--db-host"), QString::fromStdString(db.host),
                              QStringLiteral("--db-path"), QString::fromStdString(db.path),
                              QStringLiteral("--password"),
                              db.password.empty() ? password : QString::fromStdString(db.password),
                              QStringLiteral("--enq-interval"), QStringLiteral("50")} +
                  more);
}

// A failing QVERIFY or QCOMPARE in here returns from this helper only: the test is marked as
// failed, but the calling function carries on. The parameter hides the constant of the same name,
// so that the test with the server can pass that server's password.
void checkAllOk(const Workstation::Run &r, const QString &password) {
    QVERIFY2(r.status == 0, qPrintable(r.text()));
    QCOMPARE(r.failed(), QString());
    // The number of steps is fixed here, in the result line and in the count of step lines below.
    // A step added to the diagnosis changes all three, and also the counts the failing runs
    // expect.
    QCOMPARE(r.ok(), 12);
    QCOMPARE(r.lines.last(), QStringLiteral("Ergebnis: alle 12 Schritte OK"));
    QVERIFY(r.lines.first().startsWith(QStringLiteral("Verbindungstest rozuzerodavazavo ")));
    QCOMPARE(r.steps().size(), 12);
    // Each step line has a name without a colon, a text that is not empty and its duration, as in
    // "OK     Maske: ... (3 ms)".
    for (const QString &l : r.steps())
        QVERIFY2(QRegularExpression(QStringLiteral("^OK     [^:]+: .+ \\(\\d+ ms\\)$"))
                     .match(l)
                     .hasMatch(),
                 qPrintable(l));
    QVERIFY2(!r.text().contains(password), "the password was printed");
    // The report may say that a password arrived, but not which one; the check before this one
    // covers the value itself.
    QVERIFY(
        r.text().contains(QStringLiteral("KONFIG|DBACCOUNT: Benutzer SYSDBA, Kennwort erhalten")));
    QVERIFY(r.text().contains(
        QStringLiteral("Einsatzliste: SELECT * FROM PATEINGABE WHERE AKTIV=1: 4 Zeilen")));
}
} // namespace

// Each test builds its own set, in this order: the database, the simulator that announces it, and
// the workstation that needs the simulator's port. Most tests call the diagnosis inside this
// process; two start a copy of the program instead, to check its exit codes and output.
class TstDiagnose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void allOkWithAnEmbeddedDatabase() {
        DemoDb db;
        QavSim sim = simulator(db);
        Workstation ws(sim.port);
        const Workstation::Run r = ws.run();
        checkAllOk(r, password);
        QVERIFY(r.text().contains(
            QStringLiteral("Verschl\u00fcsselung: keine Netzverbindung (eingebettete Datenbank)")));
        // The server heard what the client says once its database is open, and nothing else.
        QVERIFY(sim.waitFor([&] { return sim.count(QStringLiteral("disconnected")) == 1; }));
        // (ENQs it answers with ACK, as the client does.)
        QStringList heard = sim.linesStarting(QStringLiteral("recv "));
        // How many ACKs there are depends on how long the run took, so they are removed before the
        // exact comparison. The list is complete by now, because the simulator has already logged
        // the disconnect.
        heard.removeAll(QStringLiteral("recv <ACK>"));
        QCOMPARE(heard, (QStringList{QStringLiteral("recv KONFIG|PROGRAMM|RADOZODEVIVI"),
                                     QStringLiteral("recv KONFIG|USER|RADOZODEVIVI")}));
    }

    void allOkWithTheServer() {
        REQUIRE_SERVER();
        DemoDb db(DemoDb::OnServer{});
        QavSim sim = simulator(db);
        Workstation ws(sim.port);
        const Workstation::Run r = ws.run();
        checkAllOk(r, QString::fromStdString(db.password));
        // Path and version differ between installations, so the pattern takes any path without
        // blanks and any version of the form number.number.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "Datenbank-Anmeldung: 127\\.0\\.0\\.1:\\S+ als SYSDBA, Firebird \\d+\\.\\d+"))
                .match(r.text())
                .hasMatch(),
            qPrintable(r.text()));
        QVERIFY(r.text().contains(QStringLiteral("Verschl\u00fcsselung: TCPv4, ")));
    }

    void theFailingStepIsNamed_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("step");
        // With 12 steps in all, these counts show what a failure stops. With the server down 5
        // steps are OK and 1 fails, so the other 6 report neither. An error in the mask stops
        // nothing: 11 are OK and 1 fails.
        QTest::addColumn<int>("okSteps");
        // A %1 in the text is replaced by the workstation's port when the hint is compared; the
        // other texts have none and stay as they are.
        QTest::addColumn<QString>("hint"); // what the hint beneath the failing step says
        QTest::newRow("QAV server down") << "server down"
                                         << "QAV-Server Verbindung" << 5 << "auf Port %1 nimmt niemand an";
        QTest::newRow("no database account within the wait")
            << "no config"
            << "QAV-Server Datenbankangaben" << 6 << "nennt aber keine Datenbank";
        QTest::newRow("wrong database path") << "wrong path"
                                             << "Datenbank-Anmeldung" << 7 << "Der Datenbankpfad";
        QTest::newRow("database server down") << "database down"
                                              << "Datenbank-Anmeldung" << 7 << "Datenbankserver ist nicht erreichbar";
        QTest::newRow("mask with an error") << "mask"
                                            << "Maske" << 11 << "Fehler in der Maske berichtigen";
    }
    void theFailingStepIsNamed() {
        QFETCH(QString, fault);
        QFETCH(QString, step);
        QFETCH(int, okSteps);
        QFETCH(QString, hint);
        DemoDb db;
        // Built for every row, but only "database down" sends the client to it; the other rows
        // keep the fixture's host.
        TcpProxy proxy(3050); // a database server that is down, without touching the real one
        proxy.setDown(true);
        QStringList simArgs;
        if (fault == QLatin1StringView("no config"))
            simArgs << QStringLiteral("--no-config");
        // The missing file is named inside the fixture's own folder, so the path cannot meet a
        // real database by chance.
        if (fault == QLatin1StringView("wrong path"))
            db.path = db.dir.filePath(QStringLiteral("gibt-es-nicht.fdb")).toStdString();
        if (fault == QLatin1StringView("database down"))
            db.host = QStringLiteral("127.0.0.1/%1").arg(proxy.port).toStdString();
        // Must come after the changes to `db` above, since the simulator receives host and path as
        // start arguments.
        QavSim sim = simulator(db, simArgs);
        int port = sim.port;
        // Listening once makes the system choose a free port. The server is destroyed at the end
        // of this block, so nobody accepts there when the diagnosis tries it. The simulator still
        // runs, but the workstation is not pointed at it.
        if (fault == QLatin1StringView("server down")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        Workstation ws(port, fault == QLatin1StringView("mask")
                                 ? QByteArray("<edit name=\"a\"><edit name=\"A\">")
                                 : sampleMask());
        app::DiagnoseOptions o;
        // Bounds the wait for a database account in the row where the simulator never names one,
        // so that this row too stays well below the 15 seconds allowed for a run.
        o.configWaitMs = 1500;
        QElapsedTimer clock;
        clock.start();
        const Workstation::Run r = ws.run(o);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(r.status == 1, qPrintable(r.text()));
        // Equality, not containment: a second failing step would make this "A,B" and fail the
        // test. Steps that depend on the failed one must therefore not be reported as failures of
        // their own.
        QCOMPARE(r.failed(), step);
        QCOMPARE(r.ok(), okSteps);
        QVERIFY2(r.lines.last().startsWith(QStringLiteral("Ergebnis: FEHLER bei ") + step),
                 qPrintable(r.lines.last()));
        QVERIFY(!r.text().contains(password));
        // The failing line says why and how long it took.
        const QString line = r.lines.filter(QStringLiteral("FEHLER ")).first();
        QVERIFY2(QRegularExpression(QStringLiteral("^FEHLER [^:]+: .{10,} \\(\\d+ ms\\)$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        // A missing file and an unreachable server both have to show the Firebird code in the line
        // itself. The digits are searched for as part of the text, so a longer code that begins
        // with them matches as well.
        if (fault == QLatin1StringView("wrong path") || fault == QLatin1StringView("database down"))
            QVERIFY2(line.contains(QStringLiteral("Firebird-Code 3355")), qPrintable(line));
        // Beneath it, what to check.
        const QStringList under = r.beneath(step);
        // Exactly one hint is expected beneath a failing step. The mask's findings are indented
        // there too, so the hints are picked out by how they begin.
        const QStringList hints = under.filter(QRegularExpression(QStringLiteral("^Hinweis: ")));
        QVERIFY2(hints.size() == 1 && hints[0].contains(hint.arg(port)), qPrintable(under.join(QLatin1Char('\n'))));
        if (fault == QLatin1StringView("mask")) // each finding, not only their count
            QVERIFY2(under.filter(QRegularExpression(QStringLiteral("^maske\\.txt:1:\\d+: Fehler: "))).size() == 1,
                     qPrintable(under.join(QLatin1Char('\n'))));
    }

    // A wrong database account is named as such.
    void aWrongAccountIsNamed() {
        REQUIRE_SERVER();
        DemoDb db(DemoDb::OnServer{});
        // The prefix makes the password wrong whatever the real one is, while user and path stay
        // right. The simulator then announces this altered password to the client.
        db.password = "falsch-" + db.password;
        QavSim sim = simulator(db);
        Workstation ws(sim.port);
        const Workstation::Run r = ws.run();
        QCOMPARE(r.failed(), QStringLiteral("Datenbank-Anmeldung"));
        // contains() on a list compares whole lines, so the hint has to match word for word,
        // unlike the searches in the report's full text.
        QVERIFY2(r.beneath(QStringLiteral("Datenbank-Anmeldung"))
                     .contains(QStringLiteral("Hinweis: Benutzer oder Kennwort falsch: das Datenbankkonto in der "
                                              "Einstellung des QAV-Servers pr\u00fcfen (und ob PasswordKey hier und am "
                                              "Server gleich sind).")),
                 qPrintable(r.text()));
    }

    // Every setting with the value that takes effect and where it came from;
    // what the client does not read as written fails the step, line by line,
    // and the server is still tried with what the client takes.
    void settingsAreListedWithTheirSource() {
        DemoDb db;
        QavSim sim = simulator(db);
        AppDir dir;
        dir.writeMask(sampleMask());
        // The preset's port 1 is not the simulator's. If the user's own port did not take
        // precedence, the first run below could not end with status 0.
        dir.write(QStringLiteral("preset.ini"),
                  QStringLiteral("[Server]\nHost=127.0.0.1\nPort=1\n[Database]\nTimeout=20\n").toUtf8());
        dir.write(QStringLiteral("patienten.ini"), QByteArray());
        app::Locations l = app::Locations::portableIn(dir.path());
        l.presetSettingsFile = dir.file(QStringLiteral("preset.ini"));
        // Lends only its runIn(): the settings and the mask of this test lie in `dir`, and this
        // workstation's own files are not read.
        Workstation ws(sim.port);
        // Rewrites the user's file for each run. `l` is captured by reference, so a location
        // changed between two runs takes effect in the next one.
        const auto run = [&](const QByteArray &user) {
            dir.write(QStringLiteral("patienten.ini"), user);
            return ws.runIn(l);
        };
        Workstation::Run r = run(QStringLiteral("[Server]\nPort=%1\n").arg(sim.port).toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.text()));
        const QString user = QDir::toNativeSeparators(l.settingsFile), preset = QDir::toNativeSeparators(l.presetSettingsFile);
        QCOMPARE(r.beneath(QStringLiteral("Einstellungen")),
                 (QStringList{QStringLiteral("[Server] Host = 127.0.0.1 (%1, Zeile 2)").arg(preset),
                              QStringLiteral("[Server] Port = %1 (%2, Zeile 2; der eigene Wert des Benutzers gilt statt "
                                             "der Voreinstellung 1 (%3, Zeile 3))").arg(sim.port).arg(user, preset),
                              QStringLiteral("[Server] PasswordKey = 90 (Standard)"),
                              QStringLiteral("[Server] Reconnect = (leer) (Standard)"),
                              QStringLiteral("[Server] CorrectionNotice = 0 (Standard)"),
                              QStringLiteral("[Database] Timeout = 20 (%1, Zeile 5)").arg(preset),
                              QStringLiteral("[Database] WireCrypt = Enabled (Standard)")}));

        // A value of the user's own that takes the place of the administrator's is said to.
        r = run(QStringLiteral("[Server]\nPort=%1\n[Database]\nTimeout=30\n").arg(sim.port).toUtf8());
        QVERIFY2(r.beneath(QStringLiteral("Einstellungen"))
                     .contains(QStringLiteral("[Database] Timeout = 30 (%1, Zeile 4; der eigene Wert des Benutzers gilt "
                                              "statt der Voreinstellung 20 (%2, Zeile 5))").arg(user, preset)),
                 qPrintable(r.text()));
        // An administrator's mask that the user's own one hides.
        l.hiddenPresetMask = dir.file(QStringLiteral("admin-maske.txt"));
        // Setting the location is enough to bring up the note; the test writes no file there. It
        // is cleared afterwards so that the last run does not carry it.
        r = run(QStringLiteral("[Server]\nPort=%1\n").arg(sim.port).toUtf8());
        QVERIFY2(r.beneath(QStringLiteral("Maske"))
                     .contains(QStringLiteral("Die eigene Maske des Benutzers gilt statt der Maske der Voreinstellungen %1")
                                   .arg(QDir::toNativeSeparators(l.hiddenPresetMask))),
                 qPrintable(r.text()));
        l.hiddenPresetMask.clear();

        r = run(QStringLiteral("[Server]\nPort=%1\nReconnect=abc\nRecconect=5\n[Database]\nTimeout=500\n"
                               "[Datenbank]\nTimeout=5\n").arg(sim.port).toUtf8());
        QCOMPARE(r.status, 1);
        QCOMPARE(r.failed(), QStringLiteral("Einstellungen")); // the server and the database are still tried
        // All four mistakes together fail one step; the other 11 run and are OK, as unusable
        // values are replaced and unknown keys passed over.
        QCOMPARE(r.ok(), 11);
        const QStringList under = r.beneath(QStringLiteral("Einstellungen"));
        for (const QString &problem :
             {QStringLiteral("%1, Zeile 3: Reconnect=abc liegt nicht zwischen 0 und 86400"),
              QStringLiteral("%1, Zeile 4: unbekannter Schl\u00fcssel \u201eRecconect\u201c in [Server] "
                             "(meinten Sie \u201eReconnect\u201c?)"),
              QStringLiteral("%1, Zeile 6: Timeout=500 liegt nicht zwischen 3 und 120: der Client nimmt 120"),
              QStringLiteral("%1, Zeile 8: unbekannter Abschnitt [Datenbank] (meinten Sie \u201eDatabase\u201c?)")})
            QVERIFY2(!under.filter(problem.arg(user)).isEmpty(), qPrintable(problem + QLatin1Char('\n') + under.join(QLatin1Char('\n'))));
        QVERIFY(!under.filter(QRegularExpression(QStringLiteral("^Hinweis: "))).isEmpty());
        // The value that takes effect is listed as the client takes it (the last one of a key counts).
        QVERIFY2(!under.filter(QStringLiteral("[Database] Timeout = 500 (%1, Zeile 6; ").arg(user)).isEmpty(), qPrintable(under.join(QLatin1Char('\n'))));
    }

    // The same report as one JSON document, in UTF-8.
    void asJson() {
        DemoDb db;
        QavSim sim = simulator(db);
        // This mask and the misspelt key set below each fail a step without stopping the later
        // ones, so the document holds two failures and still the database steps.
        Workstation ws(sim.port, QByteArray("<edit name=\"a\"><edit name=\"A\">"));
        ws.dir.write(QStringLiteral("patienten.ini"),
                     QStringLiteral("[Server]\nHost=127.0.0.1\nPort=%1\nRecconect=5\n").arg(sim.port).toUtf8());
        app::DiagnoseOptions o;
        o.json = true;
        const Workstation::Run r = ws.run(o);
        QCOMPARE(r.status, 1);
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(r.bytes, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QString::fromUtf8(r.bytes)));
        // The default of true makes a missing "ok" fail the comparison instead of passing for
        // false.
        QCOMPARE(doc.value(QStringLiteral("ok")).toBool(true), false);
        const QJsonArray steps = doc.value(QStringLiteral("steps")).toArray();
        QStringList failed, names;
        for (const QJsonValue &v : steps) {
            names << v[QStringLiteral("step")].toString();
            if (!v[QStringLiteral("ok")].toBool()) {
                failed << v[QStringLiteral("step")].toString();
                QVERIFY(!v[QStringLiteral("hint")].toString().isEmpty());
            }
            QVERIFY(v[QStringLiteral("ms")].isDouble());
        }
        // The failures come in the order of the steps, settings before mask.
        QCOMPARE(failed, (QStringList{QStringLiteral("Einstellungen"), QStringLiteral("Maske")}));
        // That the login is not among the failures could also mean it was never tried; its name in
        // the list shows that it was.
        QVERIFY2(names.contains(QStringLiteral("Datenbank-Anmeldung")), qPrintable(names.join(QLatin1Char(','))));
        const QJsonArray settings = doc.value(QStringLiteral("settings")).toArray();
        QCOMPARE(settings.size(), 7);
        QCOMPARE(settings[1][QStringLiteral("key")].toString(), QStringLiteral("Port"));
        QCOMPARE(settings[1][QStringLiteral("line")].toInt(), 3);
        // The field has to be there with the value null: a missing one would be Undefined, which
        // is not equal to Null.
        QCOMPARE(settings[2][QStringLiteral("file")].type(), QJsonValue::Null); // the default
        const QJsonArray problems = doc.value(QStringLiteral("settingProblems")).toArray();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0][QStringLiteral("line")].toInt(), 4);
        const QJsonArray findings = doc.value(QStringLiteral("maskFindings")).toArray();
        // Findings of other severities may stand in the list as well, so only the errors are
        // counted; each comparison adds 0 or 1. Line and column are checked for every finding,
        // with columns starting at 1.
        int errors = 0;
        for (const QJsonValue &f : findings) {
            QCOMPARE(f[QStringLiteral("line")].toInt(), 1);
            QVERIFY(f[QStringLiteral("column")].toInt() >= 1);
            errors += f[QStringLiteral("severity")].toString() == QLatin1StringView("error");
        }
        QCOMPARE(errors, 1);
        QVERIFY(!doc.value(QStringLiteral("summary")).toString().isEmpty());
    }

    // What waits is counted, never shown.
    void waitingRecordsAndDraftsAreCounted() {
        // The port is taken from a server that is closed again, so the connection fails. The
        // records must be counted all the same, and the run's status is not checked for that
        // reason.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        Workstation ws(port);
        const QString file = state::Journal::fileIn(ws.dir.dataDir());
        const db::Identity somewhere{"cs", "created", "name"};
        // Both patients have the same deployment number and must still count as two: one is set
        // aside below, the other keeps waiting.
        keepPatient(file, "2026-1201", {{"NAME", "Quaxelbrunn"}}, somewhere);
        keepPatient(file, "2026-1201", {{"NAME", "Zwirbeldine"}}, somewhere);
        {
            // The block closes this journal before the diagnosis opens the same file.
            state::Journal journal(file);
            std::optional<state::Patient> p = journal.claimNext();
            QVERIFY(p);
            journal.setAside(*p, "weg");
            journal.writeDraft({"fp", "2026-12-16T10:00:00", {{"e", "Pfefferminzlinger"}}});
        }
        const Workstation::Run r = ws.run();
        QVERIFY(r.text().contains(
            QStringLiteral("OK     Vorgemerkte Patienten: 1 warten auf Speicherung, 1 "
                           "beiseitegelegt, 0 Patientenmeldungen")));
        QVERIFY(r.text().contains(QStringLiteral(
            "OK     Entwurf: 1 Entwurf (wird beim Start wiederhergestellt), 0 beiseitegelegt")));
        // Invented words that occur nowhere else in the report: a hit can only come from a patient
        // or the draft.
        for (const char *value : {"Quaxelbrunn", "Zwirbeldine", "Pfefferminzlinger"})
            QVERIFY2(!r.text().contains(QLatin1StringView(value)), value);
    }

    // The journal as an administrator reads it (--journal): every patient by
    // number, stage, deployment and why it was set aside, never a value; a
    // set-aside one released (--journal-release) waits again.
    void theJournalIsListedWithoutValuesAndReleased()
    {
        Workstation ws(1);
        const QString file = state::Journal::fileIn(ws.dir.dataDir());
        const db::Identity somewhere{"127.0.0.1:/db/a.fdb", "created", "/db/a.fdb"};
        keepPatient(file, "2026-1201", {{"NAME", "Quaxelbrunn"}}, somewhere);
        keepPatient(file, "2026-1202", {{"NAME", "Zwirbeldine"}}, somewhere);
        {
            state::Journal journal(file);
            // Number 1 is skipped, so claimNext() returns the second patient. That is why number 2
            // is listed as set aside and number 1 as waiting.
            std::set<std::int64_t> skip{1};
            std::optional<state::Patient> p = journal.claimNext(skip);
            QVERIFY(p);
            journal.setAside(*p, "Einsatz 2026-1202, die Spalte NAME kommt in der Maske nicht vor");
        }
        // The copy lies beside the workstation's files. No folder is passed to the program, so it
        // has to find the journal from its own place.
        const QString program = ws.dir.file(QStringLiteral("rozuzerodavazavo"));
        QVERIFY(QFile::copy(QStringLiteral(ROZ_CLIENT_PATH), program));
        auto run = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
                env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            p.setProcessEnvironment(env);
            p.start(program, args);
            p.waitForFinished(30000);
            return std::pair{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput())};
        };
        auto [status, out] = run({QStringLiteral("--journal")});
        QCOMPARE(status, 0);
        QVERIFY2(out.contains(QStringLiteral("1 Patienten warten auf Speicherung, 1 beiseitegelegt")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Nr. 1 | wartet | Einsatz 2026-1201")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Nr. 2 | beiseitegelegt | Einsatz 2026-1202")) &&
                     out.contains(QStringLiteral("Grund: Einsatz 2026-1202, die Spalte NAME kommt in der Maske nicht vor")),
                 qPrintable(out));
        for (const char *value : {"Quaxelbrunn", "Zwirbeldine"})
            QVERIFY2(!out.contains(QLatin1StringView(value)), value);
        // The three exit codes of a release: 1 for a patient that exists but is not set aside, 0
        // for one released, 2 for an argument that is not a number. The listing before the last
        // call shows that the released patient waits again.
        std::tie(status, out) = run({QStringLiteral("--journal-release"), QStringLiteral("1")});
        QCOMPARE(status, 1); // not set aside
        std::tie(status, out) = run({QStringLiteral("--journal-release"), QStringLiteral("2")});
        QCOMPARE(status, 0);
        std::tie(status, out) = run({QStringLiteral("--journal")});
        QVERIFY2(out.contains(QStringLiteral("2 Patienten warten auf Speicherung, 0 beiseitegelegt")), qPrintable(out));
        std::tie(status, out) = run({QStringLiteral("--journal-release"), QStringLiteral("x")});
        QCOMPARE(status, 2);
    }

    // The program itself, without any display, and its usage error.
    void runsWithoutADisplay() {
        DemoDb db;
        QavSim sim = simulator(db);
        Workstation ws(sim.port);
        const QString program = ws.dir.file(QStringLiteral("rozuzerodavazavo"));
        QVERIFY(QFile::copy(QStringLiteral(ROZ_CLIENT_PATH), program));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a value such as offscreen in the environment would let a
        // program that needs a display pass this test.
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        // In a sanitizer build the leak checker is off for the program, as scripts/test has it
        // (it fails by itself at the end of this one when the run is not under scripts/test).
        if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.start(program, {QStringLiteral("--diagnose")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // What went wrong first: the end of the output would be cut off in a long message.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1: ").arg(p.exitCode()) +
                            QString::fromLocal8Bit(p.readAllStandardError()).left(600) + QStringLiteral(" | ") +
                            out.right(300)));
        QVERIFY2(out.endsWith(QStringLiteral("Ergebnis: alle 12 Schritte OK\n")), qPrintable(out));
        QVERIFY(!out.contains(password));

        // The same QProcess starts again after its first run has ended and keeps the environment
        // without a display. An option beside --diagnose is refused with exit code 2 and a message
        // on the error output.
        p.start(program, {QStringLiteral("--diagnose"), QStringLiteral("--output"),
                          QStringLiteral("x.png")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError())
                    .startsWith(QStringLiteral("--diagnose steht allein")));
    }
};

QTEST_MAIN(TstDiagnose)
#include "tst_diagnose.moc"
