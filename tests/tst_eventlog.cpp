// The client's event log: its lines (time with zone, level, category, text) in
// the file and on standard error, rotation by size, lines from several threads,
// the events of saves, attachments and kept records, and never patient data.
#include "db/redact.h"
#include "log/categories.h"
#include "log/events.h"
#include "logcapture.h"
#include "servercontrol.h"
#include "relayed.h"
#include "journalfixture.h"
#include "state/draftkeeper.h"
#include "tcpproxy.h"
#include "util/split.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <thread>

namespace {
// Anchored at the start only: a time with milliseconds and a numeric offset such as +01:00, one of
// five levels, a category of lower-case letters and dots, then a colon, a space and a visible
// character. A line whose text is empty does not match.
const QRegularExpression lineShape(QStringLiteral(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (debug|info|warning|error|critical) [a-z.]+: \S)"));

// The cast gives null for an unknown name or another widget class, and the callers use the pointer
// unchecked, so the mask must hold a JvEdit under this name.
ui::JvEdit *field(Session &s, const char *name) {
    return qobject_cast<ui::JvEdit *>(s.w->components().find(name));
}
// The injuries are a multi-line QPlainTextEdit, which the cast in field() would turn into null.
QPlainTextEdit *memo(Session &s) {
    return qobject_cast<QPlainTextEdit *>(s.w->components().find("pverletzungen"));
}

// The values typed into the mask, not the state::Patient that the journal keeps. The injuries may
// hold a line break, which matters when the log is searched for them.
struct Patient {
    QString name, vorname, verletzungen, bemerkung;
    QStringList values() const { return {name, vorname, verletzungen, bemerkung}; }
};

// Nothing is cleared first, so the name field must be empty or the comparison below fails. A
// failed QCOMPARE in this helper marks the test as failed but returns only from the helper; the
// calling test runs on.
void type(Session &s, const Patient &p) {
    // The name by keys, as a user types it (letters beyond ASCII too).
    field(s, "pname")->setFocus();
    // The text of the event carries the letter, so no key code is needed for an umlaut. Only the
    // name goes this way; the other fields are set directly.
    for (QChar c : p.name)
        QTest::sendKeyEvent(QTest::Click, field(s, "pname"), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    QCOMPARE(field(s, "pname")->text(), p.name);
    field(s, "pvorname")->setText(p.vorname);
    memo(s)->setPlainText(p.verletzungen);
    field(s, "pbemerkung")->setText(p.bemerkung);
}

// Reads over a connection of its own, so call it after the save is committed. MAX over an empty
// table still gives one row, holding NULL, which becomes an empty string. The result is the row
// just stored only while no other writer adds patients.
std::string lastId(const DemoDb &db) {
    const db::ResultSet rs = db.connect()->query("SELECT MAX(ID) FROM PATIENTEN");
    return rs.rows.empty() ? std::string() : rs.rows[0][0].value_or("");
}

} // namespace

// Tests that check start-up lines create the LogCapture before the session, because the link and
// the database log while the window is being set up. Expected numbers, ports and row ids are read
// from the running session or the database and put into the patterns.
class TstEventLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Filter rules hold for the whole process. Qt Test calls this after each test function, a
    // failed one too, so the rules set by one test do not change what the next one logs.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void linesGoToTheFileAndToStandardError() {
        LogCapture log;
        QVERIFY(!log.file.isEmpty());
        qCInfo(eventlog::lcSave) << "eins";
        qCWarning(eventlog::lcLink) << "zwei\nZeilen";
        qCDebug(eventlog::lcDb) << "aus"; // debug is off by default
        log.restore();
        const QStringList lines = log.fileLines();
        // Two lines from three calls: the debug message is dropped, and the line break in the
        // second message does not start a third line.
        QCOMPARE(lines.size(), 2);
        // The comparison includes the milliseconds, so a message has to be formatted once and the
        // same line sent to both outputs.
        QCOMPARE(log.stderrLines(), lines);
        for (const QString &l : lines)
            QVERIFY2(lineShape.match(l).hasMatch(), qPrintable(l));
        QVERIFY(lines[0].endsWith(QStringLiteral(" info rozuzerodavazavo.save: eins")));
        // The line break is written as a backslash and the letter n, which keeps one event on one
        // line.
        QVERIFY(lines[1].endsWith(QStringLiteral(" warning rozuzerodavazavo.link: zwei\\nZeilen")));
        // The log holds hosts and paths: its folder is the user's own.
        QCOMPARE(QFile::permissions(log.folder()) & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }

    void categoriesFollowTheLoggingRules() {
        // Set before the log is opened, so the test also fails if opening it replaced the rules.
        // The first rule silences only the info level of the link category; its warning must still
        // come through.
        QLoggingCategory::setFilterRules(
            QStringLiteral("rozuzerodavazavo.link.info=false\nrozuzerodavazavo.db.debug=true"));
        LogCapture log;
        qCInfo(eventlog::lcLink) << "link";
        qCWarning(eventlog::lcLink) << "link warning";
        qCDebug(eventlog::lcDb) << "db debug";
        qCInfo(eventlog::lcSave) << "save";
        log.restore();
        QStringList texts;
        // Cuts off the time and the level, the first two words, and keeps the rest with its
        // spaces: "<time> warning rozuzerodavazavo.link: link warning" leaves
        // "rozuzerodavazavo.link: link warning".
        for (const QString &l : log.fileLines())
            texts << l.section(QLatin1Char(' '), 2);
        QCOMPARE(texts, (QStringList{QStringLiteral("rozuzerodavazavo.link: link warning"),
                                     QStringLiteral("rozuzerodavazavo.db: db debug"),
                                     QStringLiteral("rozuzerodavazavo.save: save")}));
    }

    // The single file is the edge case: there is no older file to move lines into, yet the size
    // limit and the order of the lines must hold.
    void rotationKeepsAtMostTheConfiguredSize_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("bytes");
        QTest::newRow("5 files of 4 KiB") << 5 << 4096;
        QTest::newRow("2 files of 1 KiB") << 2 << 1024;
        QTest::newRow("one file of 2 KiB") << 1 << 2048;
    }
    void rotationKeepsAtMostTheConfiguredSize() {
        QFETCH(int, files);
        QFETCH(int, bytes);
        eventlog::Options o;
        o.files = files;
        o.fileBytes = bytes;
        o.toStderr = false;
        LogCapture log(o);
        // For 5 files of 4096 bytes this is 20 * 5 * 4096 / 100 = 4096 lines, far more than the
        // 20480 bytes can hold, so the oldest lines must be dropped.
        const int lines = 20 * files * bytes / 100; // ten times what fits
        for (int i = 0; i < lines; ++i)
            qCInfo(eventlog::lcSave, "Zeile %06d %s", i,
                   "................................................");
        log.restore();
        const QStringList all = log.files();
        // The configured number counts the file being written as well as the rotated ones.
        QCOMPARE(all.size(), files);
        qint64 total = 0;
        for (const QString &f : all) {
            const qint64 size = QFileInfo(f).size();
            // The limit is strict, so the log has to rotate before a line that would overflow the
            // file, not after it.
            QVERIFY2(size <= bytes, qPrintable(QStringLiteral("%1: %2").arg(f).arg(size)));
            total += size;
        }
        QVERIFY(total <= qint64(files) * bytes);
        // With 5 files of 4096 bytes at least 4 * 4096 / 2 = 8192 bytes must remain, which shows
        // that rotation does not leave nearly empty files. With one file the bound is 0 and asks
        // for nothing.
        QVERIFY(total >= qint64(files - 1) * bytes / 2); // the rotated files are full ones
        // The newest lines are kept, in order, and the oldest are gone.
        const QStringList kept = log.fileLines();
        // The number is padded to six digits to match %06d above: with 4096 lines the last one is
        // "Zeile 004095".
        QVERIFY(kept.last().endsWith(
            QStringLiteral("Zeile %1 ").arg(lines - 1, 6, 10, QLatin1Char('0')) +
            QStringLiteral("................................................")));
        QVERIFY(!kept.first().contains(QStringLiteral("Zeile 000000 ")));
        // Word 4, counted from 0, is the line number, after time, level, category and "Zeile". A
        // step of exactly 1 from line to line, across file borders too, shows that rotation
        // neither loses nor repeats a line.
        for (int i = 1; i < kept.size(); ++i)
            QVERIFY(kept[i - 1].section(QLatin1Char(' '), 4, 4).toInt() + 1 ==
                    kept[i].section(QLatin1Char(' '), 4, 4).toInt());
    }

    // The worker threads log while the window's thread does: every line whole.
    void linesFromSeveralThreadsStayWhole() {
        LogCapture log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                // Four threads with 500 lines give the 2000 expected below. The thread number is
                // captured by value because the loop variable changes while the threads run.
                for (int i = 0; i < 500; ++i)
                    qCInfo(eventlog::lcDb,
                           "Faden %d Zeile %d mit etwas mehr Text, damit Zeilen lang genug sind", t,
                           i);
            });
        // Joined before the capture ends, so that no thread is still logging when the lines are
        // counted.
        for (std::thread &th : threads)
            th.join();
        log.restore();
        // The pattern checks the start of a line and the fixed ending its end; the count catches
        // lines that were lost, split or run together.
        for (const QStringList &lines : {log.fileLines(), log.stderrLines()}) {
            QCOMPARE(lines.size(), 2000);
            for (const QString &l : lines)
                QVERIFY2(lineShape.match(l).hasMatch() &&
                             l.endsWith(QStringLiteral("lang genug sind")),
                         qPrintable(l));
        }
    }

    // A database failure is recorded bare: no statement, none of the texts
    // Firebird puts into its messages.
    void databaseFailuresAreRecordedBare() {
        DemoDb db;
        auto c = db.connect();
        c->execute("CREATE UNIQUE INDEX PAT_NAME ON PATIENTEN (NAME)");
        const std::string insert =
            "INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES ('2026-1201', 'Quaxelbrunn')";
        c->execute(insert);
        // Stays empty if the second insert is not refused, and then the search for the name below
        // fails, so a missing exception cannot pass unnoticed.
        std::string shown;
        long code = 0;
        try {
            c->execute(insert);
        } catch (const db::Error &e) {
            shown = e.what();
            code = e.code();
        }
        // What the user sees names the value twice (Firebird's key and the statement).
        QVERIFY2(shown.find("Quaxelbrunn") != std::string::npos, shown.c_str());
        // The failure text sits in the middle, with harmless text on both sides that must survive.
        // The literal is split after \xFC because the f of "fung" would otherwise be read as
        // another hex digit.
        const std::string box =
            "Ein vorgemerkter Patient kann nicht gespeichert werden: Einsatz 2026-1201: " + shown +
            ". Die Datei wurde zur Pr\xFC"
            "fung aufbewahrt als a.refused";
        const std::string bare = db::bare(box);
        QVERIFY2(bare.find("Quaxelbrunn") == std::string::npos, bare.c_str());
        // The error code is kept, since it tells a maintainer what failed without naming a value.
        QVERIFY2(bare.find("Firebird-Fehler " + std::to_string(code) + ": ") != std::string::npos,
                 bare.c_str());
        QVERIFY(bare.starts_with(
            "Ein vorgemerkter Patient kann nicht gespeichert werden: Einsatz 2026-1201: "));
        QVERIFY(bare.ends_with("aufbewahrt als a.refused"));
        // A failure text it does not know (no longer remembered) is cut off.
        const std::string unknown =
            db::bare("Einsatz 1: SQL Error: x 'Wert'. The SQL: UPDATE PATIENTEN SET NAME='Wert';");
        // Only the text before the failure is left. Where the end of an unknown message cannot be
        // told, whatever follows goes too, so the statement with 'Wert' is gone.
        QCOMPARE(unknown, std::string("Einsatz 1: [Datenbankmeldung nicht protokolliert]"));
    }

    void aSaveIsLoggedWithItsLink() {
        DemoDb db;
        LogCapture log;
        Session s(db, {}, sampleMask());
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        type(s, {QStringLiteral("Name"), QStringLiteral("Vorname"), QStringLiteral("x"),
                 QStringLiteral("y")});
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        const QString port = QString::number(s.sim.port);
        // A file path can hold dots and other characters with a meaning in a pattern, so it is
        // escaped before it is put into one.
        const QString path = QRegularExpression::escape(QString::fromStdString(db.path));
        const QString number = QString::fromStdString(s.currentNumber());
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.link"),
                          QStringLiteral("Verbunden mit dem QAV-Server 127\\.0\\.0\\.1:") + port +
                              QLatin1Char('$'))
                     .size(),
                 1);
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.link"),
                          QStringLiteral("Empfangen: KONFIG\\|DBPATH, Host - Pfad ") + path +
                              QLatin1Char('$'))
                     .size(),
                 1);
        // The end anchor matters: the line must stop after the user name, so a password appended
        // to it would fail the test.
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.link"),
                          QStringLiteral("Empfangen: KONFIG\\|DBACCOUNT, Benutzer SYSDBA$"))
                     .size(),
                 1);
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.db"),
                          QStringLiteral("Angemeldet: Host -, Pfad ") + path +
                              QStringLiteral(", Benutzer SYSDBA \\| Anmeldung \\d+ \\| \\d+ ms$"))
                     .size(),
                 1);
        // The row id in the log must be the one the database gave the new patient; only the
        // duration is left open.
        const QStringList saved = log.find(
            QStringLiteral("rozuzerodavazavo.save"),
            QStringLiteral("Gespeichert: Einsatz ") + number + QStringLiteral(" \\| Zeile ") +
                QString::fromStdString(lastId(db)) + QStringLiteral(" \\| \\d+ ms$"));
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved[0].contains(QStringLiteral(" info ")));
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.ui"),
                          QStringLiteral("Best\u00e4tigung: Patientendaten gespeichert!$"))
                     .size(),
                 1);
        // The start of the link comes before the save, the save before its box.
        const QStringList all = log.fileLines();
        // Above 0 excludes both -1, for a line not found, and the first place, so at least one
        // line comes before the save.
        QVERIFY(all.indexOf(saved[0]) > 0);
    }

    void aLostAttachmentIsHealedAndLogged() {
        REQUIRE_SERVER();
        LogCapture log;
        Relayed r(sampleMask());
        Session &s = r.s;
        r.proxy.cutNow(); // the attachment is gone; the save attaches again by itself
        type(s,
             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        QVERIFY(saveNow(*s.w));
        // One ordinary confirmation: the clerk sees the same as with an unbroken attachment.
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        // Host and port of the proxy in Firebird's host/port form, with the dots escaped for the
        // pattern.
        const QString host = QStringLiteral("127\\.0\\.0\\.1/%1").arg(r.proxy.port);
        const QStringList healed =
            log.find(QStringLiteral("rozuzerodavazavo.db"),
                     QStringLiteral("Erneut angemeldet \\(die Anmeldung war verloren\\): Host ") +
                         host + QStringLiteral(", Pfad .* \\| Anmeldung \\d+ \\| \\d+ ms$"));
        QCOMPARE(healed.size(), 1);
        const QStringList saved =
            log.find(QStringLiteral("rozuzerodavazavo.save"),
                     QStringLiteral("Gespeichert: Einsatz 2026-1201 \\| Zeile ") +
                         QString::fromStdString(lastId(r.db)) + QStringLiteral(" \\| \\d+ ms$"));
        QCOMPARE(saved.size(), 1);
        const QStringList all = log.fileLines();
        // The order shows that the save went over the new attachment. Both lines were counted
        // above, so neither index can be -1 here.
        QVERIFY(all.indexOf(healed[0]) < all.indexOf(saved[0]));
    }

    void aKeptAndAStoredRecordAreLogged() {
        REQUIRE_SERVER();
        LogCapture log;
        Relayed r(sampleMask());
        Session &s = r.s;
        r.proxy.setDown(true);
        type(s,
             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        QVERIFY(saveNow(*s.w));
        // The number the journal gave the record is taken while it still waits; it ties the line
        // about keeping to the later one about storing.
        const std::vector<state::Patient> kept = keptPatients(*s.w);
        QCOMPARE(kept.size(), size_t(1));
        const QString number = QString::number(kept[0].number);
        const QString host = QStringLiteral("127\\.0\\.0\\.1/%1").arg(r.proxy.port);
        // (The drain's own tries every 15 s may add more of these.)
        QVERIFY(!log.find(QStringLiteral("rozuzerodavazavo.db"),
                          QStringLiteral("Erneute Anmeldung gescheitert: Host ") + host +
                              QStringLiteral(", Pfad .* \\| Firebird-Code 3355447\\d\\d \\| \\d+ "
                                             "ms \\| Firebird-Fehler "))
                     .isEmpty());
        // No row exists yet, hence "keine". As above, at least one such line is asked for and not
        // exactly one.
        QVERIFY(
            !log.find(QStringLiteral("rozuzerodavazavo.save"),
                      QStringLiteral(
                          "Nicht gespeichert: Einsatz 2026-1201 \\| Zeile keine \\| \\d+ ms \\| "
                          "Datenbank nicht erreichbar: Firebird-Fehler "))
                 .isEmpty());
        // Exactly one question with the answer "Ja": later tries in the background must not ask
        // the clerk again.
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.ui"),
                          QStringLiteral("Frage: .*Patient lokal vormerken.* \\| Antwort: Ja$"))
                     .size(),
                 1);
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.journal"),
                          QStringLiteral("Vorgemerkt: Nr\\. ") + number +
                              QStringLiteral(" \\| Einsatz 2026-1201 \\| Zeile -$"))
                     .size(),
                 1);

        // The way to the database must be open before the drain is started by hand; that call
        // spares the test the wait for the drain's own timer.
        r.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
        // An empty queue alone is not taken as the end of the work; the log is read once the
        // window is idle.
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(log.find(QStringLiteral("rozuzerodavazavo.journal"),
                          QStringLiteral("Nachgespeichert: Nr\\. ") + number +
                              QStringLiteral(" \\| Einsatz 2026-1201 \\| Zeile ") +
                              QString::fromStdString(lastId(r.db)) + QLatin1Char('$'))
                     .size(),
                 1);
    }

    // A patient with distinctive values is saved, one is refused with its value
    // in the database's message, one is kept through an outage and stored, and
    // a draft is restored: none of their values, nor the password in any form,
    // is in any line of the log, at debug level too.
    void noPatientDataInTheLog() {
        REQUIRE_SERVER();
        // Debug lines are the most talkative, so they are switched on for the client's categories
        // before anything is logged.
        QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*.debug=true"));
        LogCapture log;
        // Invented words that would not turn up in the log by chance, so a hit means that a value
        // got through.
        const Patient saved{QStringLiteral("Quaxelbrunn"), QStringLiteral("Zwirbeldine"),
                            QStringLiteral("Schnabeltassenfraktur\nOberkieferprellung"),
                            QStringLiteral("Wolpertingerbiss")};
        // Letters beyond ASCII, because their bytes differ between encodings; the search at the
        // end looks for two forms.
        const Patient kept{QStringLiteral("Gr\u00f6\u00dflinghausen"), QStringLiteral("Hilpertrud"),
                           QStringLiteral("Kn\u00f6chelquetschung"),
                           QStringLiteral("Brummkreiselunfall")};
        const Patient drafted{QStringLiteral("Pfefferminzlinger"), QStringLiteral("Ottokarline"),
                              QStringLiteral("Zehenverstauchung"),
                              QStringLiteral("Trampolinsturz")};
        QStringList forbidden = saved.values() + kept.values() + drafted.values();
        forbidden << QStringLiteral("Schnabeltassenfraktur")
                  << QStringLiteral("Oberkieferprellung");
        // The log writes a line break as \n, so the two-line value could never be found as a whole
        // and its check would prove nothing. Its two lines are searched for separately.
        forbidden.removeAll(QStringLiteral("Schnabeltassenfraktur\nOberkieferprellung"));
        QStringList secrets; // the password, as it is and as the server sends it
        {
            // Names are unique: a second patient of the same name is refused.
            Relayed r(sampleMask(), {}, [](DemoDb &db) { db.connect()->execute("CREATE UNIQUE INDEX PAT_NAME ON PATIENTEN (NAME)"); });
            Session &s = r.s;
            // An empty text is contained in any log, so the search for the password would say
            // nothing without this check.
            QVERIFY(!r.db.password.empty());
            secrets << QString::fromStdString(r.db.password)
                    << ui::toQ(util::xorbytes(r.db.password, srvlink::defaultPasswordKey));

            type(s, saved);
            QVERIFY(saveNow(*s.w));
            QCOMPARE(s.dialogs.confirmations.size(), 1);

            // Refused: Firebird names the clashing value, the statement carries all of them.
            type(s, saved);
            QVERIFY(saveNow(*s.w));
            QCOMPARE(s.dialogs.errors.size(), 1);
            // The message shown does carry the values, so there was something to keep out of the
            // log.
            QVERIFY2(s.dialogs.errors[0].contains(saved.name) &&
                         s.dialogs.errors[0].contains(saved.bemerkung),
                     qPrintable(s.dialogs.errors[0]));
            // type() clears nothing, so the refused patient has to leave the mask before the next
            // name is typed.
            s.w->patneu->click();

            r.proxy.setDown(true);
            type(s, kept);
            QVERIFY(saveNow(*s.w));
            QCOMPARE(s.w->client().desk.waiting(), 1);
            r.proxy.setDown(false);
            s.w->client().desk.drain();
            QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
            QVERIFY(waitIdle(*s.w));

            type(s, drafted);
            // Writes the draft now, so that it is on disk before the window goes away.
            s.w->draft->flush();
            // The old window must be gone before the new one opens the same folder; a plain
            // assignment would build the new one first and have both alive for a moment.
            s.w.reset(); // as after a crash: the draft stays
            s.w = std::make_unique<Tmain>(s.dir.path());
            QCOMPARE(field(s, "pname")->text(), drafted.name);
        }
        log.restore();

        // The grep means something only when the events are there.
        for (const char *event :
             {"Gespeichert: Einsatz", "Fehlermeldung: ", "Vorgemerkt: ", "Nachgespeichert: ",
              "Entwurf wiederhergestellt: ", "Entwurf geschrieben: ", "Empfangen: KONFIG|DBACCOUNT",
              "Firebird-Fehler "})
            QVERIFY2(log.allBytes().contains(event), event);
        const QByteArray all = log.allBytes();
        // Other output of the process can reach standard error too, so it may hold more lines than
        // the file, but not fewer.
        QVERIFY(log.stderrLines().size() >= log.fileLines().size());
        for (const QString &value : forbidden) {
            QVERIFY2(!all.contains(value.toUtf8()), qPrintable(value));
            QVERIFY2(!all.contains(QByteArray::fromStdString(ui::fromQ(value))), qPrintable(value));
        }
        // Makes sure that both forms of the password are searched for, as a loop over an empty
        // list would pass.
        QCOMPARE(secrets.size(), 2);
        for (const QString &secret : secrets) // never named, also not when the test fails
            QVERIFY2(!all.contains(secret.toUtf8()) &&
                         !all.contains(QByteArray::fromStdString(ui::fromQ(secret))),
                     secret == secrets[0] ? "the password" : "the scrambled password");
    }
};

// Supplies main() with the application object that the windows need. The class is declared in this
// source file, so its moc output is included after it.
QTEST_MAIN(TstEventLog)
#include "tst_eventlog.moc"
