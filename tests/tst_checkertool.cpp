// The mask checker as a tool: its command line, the JSON for scripts, the text
// for a pipe or a file, the database rules against a real Firebird database,
// and the preview.
#include "app/masktools.h"
#include "checkerfixture.h"
#include "dbfixture.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
// Findings whose texts hold umlauts and an "ß", the mask's own (Windows-1252)
// among them; where they are does not depend on the font.
const QByteArray umlautFindings = "<edit name=\"a\" top=\"300\" left=\"8\" width=\"100\" height=\"21\" text=\"\">\n"
                                  "<edit name=\"b\" top=\"300\" left=\"8\" width=\"100\" height=\"21\" text=\"\">\n"
                                  "<edit name=\"c\" top=\"330\" left=\"8\" maxlength=\"zehn\" text=\"\">\n"
                                  "<knopf caption=\"Gr\xF6\xDF" "e\">\n"
                                  "<combobox name=\"l\" top=\"360\" left=\"8\" newitem1=\"a\" newitem3=\"c\" text=\"\">\n"
                                  "<edit name=\"Gr\xF6\xDF" "e\" top=\"390\" left=\"8\">\n";
const QString umlautFindingsPrinted =
    QStringLiteral("%1:2:1: Warnung: \"b\" (Zeile 2) und \"a\" (Zeile 1) im Hauptfenster \u00fcberdecken einander\n"
                   "%1:3:35: Warnung: Attribut \"maxlength\": \"zehn\" ist keine g\u00fcltige Ganzzahl und wirkt als 0\n"
                   "%1:4:1: Fehler: unbekannter Tag \"knopf\". Er macht kein Steuerelement; seine Attribute wirken auf das "
                   "vorige Steuerelement \"c\" (edit, Zeile 3) und \u00e4ndern es; dort \u00fcbergangen: \"caption\"\n"
                   "%1:5:52: Warnung: Eintrag \"newitem3\" steht nach einer L\u00fccke (newitem2 fehlt) und wird nicht gelesen\n"
                   "%1:6:7: Fehler: ''Gr\u00f6\u00dfe'' ist kein g\u00fcltiger Komponentenname (die Maske endet beim Start "
                   "an diesem Tag)\n"
                   "2 Fehler, 3 Warnungen\n");
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name. Most of the work is done by starting the built client as a
// child process and comparing its exit status and streams. For --check-mask these tests expect 0
// for a mask without findings, 1 when errors are found, and 2 when the check could not be carried
// out.
class TstCheckerTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks the fields a script would rely on: the position, severity, code, message and file of
    // a finding, and the total at the top level of the document.
    void json()
    {
        AppDir dir;
        // Two of the three tags are meant to be reported: the label, whose "&S" asks for Alt+S,
        // and the unknown "knopf". The edit between them must give no finding, or the count of 2
        // below fails.
        dir.writeMask("<label caption=\"&Sichtung\" top=\"300\" left=\"8\">\n<edit text=\"\" top=\"297\" left=\"72\">\n"
                      "<knopf caption=\"x\">\n");
        QProcess p;
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--format=json")});
        // A timeout or a failed start ends the test here, because QVERIFY returns from the slot.
        // The exit code and output read afterwards are those of a finished process.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonArray findings = doc.value(QStringLiteral("findings")).toArray();
        // The size is compared before findings[0] and findings[1] are used, so a short array ends
        // the test instead of being indexed past its end.
        QCOMPARE(findings.size(), 2);
        const QJsonObject first = findings[0].toObject();
        QCOMPARE(first.value(QStringLiteral("line")).toInt(), 1);
        // The finding points at the attribute, not the tag: "<label " is 7 characters long, so
        // "caption" begins at column 8.
        QCOMPARE(first.value(QStringLiteral("column")).toInt(), 8);
        QCOMPARE(first.value(QStringLiteral("severity")).toString(), QStringLiteral("error"));
        QCOMPARE(first.value(QStringLiteral("code")).toString(), QStringLiteral("mnemonic-window-key"));
        QVERIFY(first.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Tastenk\u00fcrzel Alt+S")));
        QCOMPARE(first.value(QStringLiteral("file")).toString(), dir.file(QStringLiteral("maske.txt")));
        QCOMPARE(findings[1].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("unknown-tag"));
        QCOMPARE(doc.value(QStringLiteral("errors")).toInt(), 2);
    }

    // Applies the database rules twice to the same mask: first by calling app::checkdatabase
    // directly, which gives access to the findings and notes, then through the client, where the
    // findings of the text rules are added and the totals differ.
    void againstTheDatabase()
    {
        REQUIRE_CLIENT_LIBRARY();
        DemoDb db;
        {
            auto c = db.connect();
            // Adds the INTEGER column that edit "b" is bound to. Firebird stores the unquoted name
            // in upper case, while the mask writes "alter_jahre"; the finding expected for it is
            // the wrong type, not a missing column, so letter case must not matter. The connection
            // is released at the end of this block, before the check opens its own.
            c->execute("ALTER TABLE PATIENTEN ADD ALTER_JAHRE INTEGER");
        }
        const QByteArray text = "<edit name=\"a\" field=\"NAME\" maxlength=\"100\" top=\"300\" left=\"8\" text=\"\">\n"  // 80 < 100
                                "<edit name=\"b\" field=\"alter_jahre\" top=\"300\" left=\"250\" text=\"\">\n"               // INTEGER
                                "<edit name=\"c\" field=\"VORNMAE\" top=\"330\" left=\"8\" text=\"\">\n"                     // missing
                                "<edit name=\"d\" field=\"BEMERKUNG\" maxlength=\"1000\" top=\"330\" left=\"250\" text=\"\">\n" // fits
                                "<memo name=\"m\" field=\"VERLETZUNGEN\" top=\"360\" left=\"8\" height=\"40\" text=\"\">\n"   // BLOB text
                                "<edit name=\"e\" field=\"VORNAME\" top=\"360\" left=\"250\" text=\"\">\n";                // no maxlength
        const mask::MaskSource src(text.toStdString());
        auto c = db.connect();
        std::vector<std::string> notes;
        // The findings come back as the result, while notes is filled as an output parameter.
        const auto found = app::checkdatabase(src, mask::readtags(src), *c, notes);
        // A value longer than its column, a column that takes no text, one that is
        // not there: every save fails, errors; an edit without maxlength warns.
        QVERIFY2(places(src, found) == (std::vector<Place>{{1, 16, 'E'}, {2, 16, 'E'}, {3, 16, 'E'}, {6, 16, 'W'}}),
                 qPrintable(describe(src, found)));
        QVERIFY(describe(src, found).contains(QStringLiteral("fasst 80 Zeichen, das Feld erlaubt 100")));
        QVERIFY(describe(src, found).contains(QStringLiteral("vom Typ INTEGER")));
        // "VORNMAE" is "VORNAME" with two neighbouring letters swapped, close enough for the check
        // to offer the real column as a suggestion.
        QVERIFY2(describe(src, found).contains(QStringLiteral("keine Spalte \"VORNMAE\" (meinten Sie \"VORNAME\"?)")),
                 qPrintable(describe(src, found)));
        // What the fields may bind to: the list's columns, and the patients' with type and length.
        QCOMPARE(notes.size(), size_t(2));
        // The size check just above must stay first: indexing a std::vector past its end is
        // undefined.
        QVERIFY(QString::fromStdString(notes[0]).contains(QStringLiteral("EINSATZNUMMER")));
        QVERIFY2(QString::fromStdString(notes[1]).contains(QStringLiteral("NAME (VARCHAR(80))")) &&
                     QString::fromStdString(notes[1]).contains(QStringLiteral("ALTER_JAHRE (INTEGER)")),
                 notes[1].c_str());

        // Through the command line, the account from the environment.
        c.reset();
        AppDir dir;
        dir.writeMask(text);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        // With no password in the fixture, an ISC_PASSWORD already set in the tester's environment
        // is passed on unchanged.
        if (!db.password.empty())
            env.insert(QStringLiteral("ISC_PASSWORD"), QString::fromStdString(db.password));
        p.setProcessEnvironment(env);
        // The command line holds just the mask and the connection string. User and password reach
        // the Firebird client library through ISC_USER and ISC_PASSWORD.
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--database"), QString::fromStdString(db.connection())});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 1);
        // The text starts at ":3:16" because the path before it changes with the temporary
        // directory.
        QVERIFY2(out.contains(QStringLiteral(":3:16: Fehler: PATIENTEN hat keine Spalte \"VORNMAE\"")), qPrintable(out));
        // The two edits without "maxlength" whose columns are not text ("b", "c")
        // keep the text rule's warning; "e"'s is said once, with its column's length.
        QVERIFY2(out.contains(QStringLiteral("3 Fehler, 3 Warnungen")), qPrintable(out));
        // The two wordings tell the rules apart: "ohne" is the text rule's, counted for "b" and
        // "c", and "kein" is the database rule's, counted for "e". Together they make the 3
        // warnings. If "e" were reported by both rules, the first count would be 3 and the total
        // 4.
        QCOMPARE(out.count(QStringLiteral("ohne \"maxlength\"")), 2);
        QCOMPARE(out.count(QStringLiteral("kein \"maxlength\"")), 1);

        // A database that cannot be attached: its own error, status 2.
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--database"), dir.file(QStringLiteral("nix.fdb"))});
        // The same QProcess is started a second time, which is allowed once the first run has
        // ended. It keeps the environment set above, so the account is the same and just the
        // database differs.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith(QStringLiteral("SQL Error: ")));
    }

    // Each row gives the arguments, the exact exit status, the beginning of standard output and a
    // piece of standard error. An empty string in one of the last two puts no condition on that
    // stream.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The line end belongs to the expected text, so nothing may follow the version number on
        // its line.
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Aufruf: rozuzerodavazavo") << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2 << QString() << QStringLiteral("Unbekannte Option: frobnicate");
        // Qt's application object takes its own options and their values out of the argument list,
        // so the client is left with --version alone.
        QTest::newRow("Qt's own options are Qt's") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--version")}
                                                   << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        // Qt knows "-platform" with its value as a separate argument. Spelt with "=", it stays in
        // the list and the client refuses it, quoting the argument whole, dash included.
        QTest::newRow("Qt's option spelt with = where Qt would leave it over") << QStringList{QStringLiteral("-platform=offscreen")}
                                                                        << 2 << QString() << QStringLiteral("Unbekannte Option: -platform=offscreen");
        // For "-style" Qt accepts the form with "=" too, so this row succeeds where the one before
        // it fails.
        QTest::newRow("Qt's option spelt with = where Qt reads it") << QStringList{QStringLiteral("-style=Fusion"), QStringLiteral("--version")}
                                                                    << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        // "-platform=x" follows --database and must be taken as its value. The proof is in the
        // message: the complaint is about the unreadable mask, not about an unknown option.
        QTest::newRow("an option's value that looks like one") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("/nonexistent/maske.txt"), QStringLiteral("--database"), QStringLiteral("-platform=x")}
                                                               << 2 << QString() << QStringLiteral("Datei ") + QDir::toNativeSeparators(QStringLiteral("/nonexistent/maske.txt")) + QStringLiteral(" kann nicht ge\u00f6ffnet werden");
        QTest::newRow("preview with a database") << QStringList{QStringLiteral("--preview-mask"), QStringLiteral("x"), QStringLiteral("--database"), QStringLiteral("y")}
                                                 << 2 << QString() << QStringLiteral("--database geh\u00f6rt zu --check-mask");
        QTest::newRow("a format neither text nor json") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("x"), QStringLiteral("--format=xml")}
                                                         << 2 << QString() << QStringLiteral("--format kennt text und json, nicht: xml");
        // Here the format is a valid one, given as a separate argument, so the refusal can come
        // just from its use with --journal.
        QTest::newRow("a format for a tool that has none") << QStringList{QStringLiteral("--journal"), QStringLiteral("--format"), QStringLiteral("json")}
                                                            << 2 << QString() << QStringLiteral("--format geh\u00f6rt zu --check-mask oder --diagnose");
        QTest::newRow("strict without a check") << QStringList{QStringLiteral("--diagnose"), QStringLiteral("--strict")}
                                                << 2 << QString() << QStringLiteral("--strict geh\u00f6rt zu --check-mask");
        // The message shows the path with the system's own separators, so the expected text is
        // converted as well; on Windows the slashes become backslashes.
        QTest::newRow("file that cannot be read") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("/nonexistent/maske.txt")}
                                                  << 2 << QString()
                                                  << QStringLiteral("Datei ") + QDir::toNativeSeparators(QStringLiteral("/nonexistent/maske.txt")) +
                                                         QStringLiteral(" kann nicht ge\u00f6ffnet werden");
        // The sample is clean, strict or not.
        QTest::newRow("the sample mask") << QStringList{QStringLiteral("--check-mask"), QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt")}
                                         << 0 << QStringLiteral("0 Fehler, 0 Warnungen\n") << QString();
        QTest::newRow("the sample mask, strict") << QStringList{QStringLiteral("--check-mask"), QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), QStringLiteral("--strict")}
                                                 << 0 << QStringLiteral("0 Fehler, 0 Warnungen\n") << QString();
    }
    // Runs once for each row of commandLine_data, each time with a new process.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tools need no display of their own
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ROZ_CLIENT_PATH), args);
        QVERIFY(p.waitForFinished(30000));
        // Windows ends the lines of a program's text output with CR LF.
        const QString gotOut = QString::fromUtf8(p.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QString gotErr = QString::fromUtf8(p.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(p.exitCode(), status);
        // A prefix is enough for standard output, so the help row need not repeat the whole usage
        // text. Standard error is searched for the message anywhere, and the full output is
        // printed on failure.
        QVERIFY2(gotOut.startsWith(out), qPrintable(gotOut));
        QVERIFY2(gotErr.contains(err), qPrintable(gotErr));
    }

    // What a script reads from the tools: UTF-8 in a pipe and in a file, on
    // every system, with the file's name as it was given, whatever its letters
    // (one beyond Windows-1252 too). A Windows console gets letters instead
    // (tests/windows/console-under-wine).
    void textForAPipeOrAFile_data()
    {
        // The columns are the folder the mask lies in, whether the mask exists there, and whether
        // the streams go to files instead of pipes. maskThere also decides which result is
        // expected: findings with status 1, or the open error with status 2.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("maskThere");
        QTest::addColumn<bool>("toFile");
        const QString umlaut = QStringLiteral("Eins\u00e4tze");
        // U+0141 and U+017A have no code in Windows-1252, while the other letters do. A path
        // forced through that code page would lose them.
        const QString beyond1252 = QStringLiteral("Eins\u00e4tze \u0141\u00f3d\u017a");
        QTest::newRow("findings to a pipe") << umlaut << true << false;
        QTest::newRow("findings to a file") << umlaut << true << true;
        QTest::newRow("findings, a folder beyond Windows-1252") << beyond1252 << true << false;
        QTest::newRow("a file that cannot be opened, to a pipe") << umlaut << false << false;
        QTest::newRow("a file that cannot be opened, to a file") << beyond1252 << false << true;
    }
    // Compares raw bytes, not decoded strings, so a wrong encoding fails even where the text would
    // look alike.
    void textForAPipeOrAFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, maskThere);
        QFETCH(bool, toFile);
        AppDir dir;
        // The folder has to exist before the mask is written into it. It is made for the rows
        // without a mask too, so there just the file is missing.
        QVERIFY(QDir(dir.path()).mkdir(folder));
        const QString mask = dir.file(folder + QStringLiteral("/maske.txt"));
        if (maskThere)
            dir.write(folder + QStringLiteral("/maske.txt"), umlautFindings);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        // Redirection has to be set before start(); it has no effect on a process already running.
        // The redirected output then bypasses QProcess and has to be read from the files.
        if (toFile) {
            p.setStandardOutputFile(dir.file(QStringLiteral("out.txt")));
            p.setStandardErrorFile(dir.file(QStringLiteral("err.txt")));
        }
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), mask});
        QVERIFY(p.waitForFinished(30000));
        // Fetches one stream from wherever this row sent it: from the named file if toFile is set,
        // otherwise from the process channel. The argument that does not apply is ignored.
        const auto text = [&](const QString &file, QProcess::ProcessChannel channel) {
            QByteArray bytes;
            if (QFile f(dir.file(file)); toFile) {
                bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            } else {
                // readAll() reads the current read channel, so the channel has to be chosen first.
                p.setReadChannel(channel);
                bytes = p.readAll();
            }
            return bytes.replace("\r\n", "\n"); // Windows' line end in a text file
        };
        const QByteArray out = text(QStringLiteral("out.txt"), QProcess::StandardOutput);
        const QByteArray err = text(QStringLiteral("err.txt"), QProcess::StandardError);
        if (maskThere) {
            QCOMPARE(p.exitCode(), 1);
            // The path is inserted exactly as it was passed to the client, with forward slashes on
            // every system. The open error below is different: it shows native separators.
            QCOMPARE(out, umlautFindingsPrinted.arg(mask).toUtf8());
        } else {
            QCOMPARE(p.exitCode(), 2);
            QCOMPARE(out, QByteArray());
            // The message is compared whole, with its line end, so nothing else may appear on
            // standard error.
            QCOMPARE(err, (QStringLiteral("Datei ") + QDir::toNativeSeparators(mask) +
                           QStringLiteral(" kann nicht ge\u00f6ffnet werden\n")).toUtf8());
        }
    }

    // Renders three masks to PNG files and compares them: the sample, an empty mask that gives the
    // size of the bare window, and one with a faulty tag.
    void preview()
    {
        AppDir dir;
        dir.write(QStringLiteral("leer.txt"), {});
        // The mask uses the name "sb" just once, yet it is reported as existing already, so the
        // name is taken before the mask's own tags are read.
        dir.write(QStringLiteral("fehler.txt"), "<edit name=\"a\" top=\"300\" left=\"8\">\n<label name=\"sb\" top=\"330\">\n");
        // Returns the exit code and standard error of one preview run. QVERIFY cannot be used in
        // here, as it expands to a plain return and this lambda returns a pair; the checks are
        // left to the caller.
        auto run = [&](const QString &mask, const QString &png) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--preview-mask"), mask, QStringLiteral("--output"), png});
            p.waitForFinished(30000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        const auto sample = run(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), dir.file(QStringLiteral("sample.png")));
        const auto empty = run(dir.file(QStringLiteral("leer.txt")), dir.file(QStringLiteral("leer.png")));
        QCOMPARE(sample.first, 0);
        QCOMPARE(empty.first, 0);
        // A file that is missing or unreadable gives a null QImage of width and height 0, so the
        // size checks below also show that the pictures were written.
        const QImage a(dir.file(QStringLiteral("sample.png"))), b(dir.file(QStringLiteral("leer.png")));
        QCOMPARE(a.width(), 467);
        QVERIFY2(a.height() > 526 && a.height() <= 556, qPrintable(QString::number(a.height()))); // "parenth" 556, outer
        QCOMPARE(b.size(), QSize(467, 459));
        // The sample is cut to the size of the empty preview first, because images of different
        // sizes are unequal anyway. This way the difference must lie in the pixels of the area
        // both share.
        QVERIFY(a.copy(0, 0, 467, 459) != b);

        const auto refused = run(dir.file(QStringLiteral("fehler.txt")), dir.file(QStringLiteral("fehler.png")));
        // Unlike --check-mask, the preview ends with 0 although the mask has an error. It reports
        // the error on standard error and still writes the picture.
        QCOMPARE(refused.first, 0);
        QVERIFY2(refused.second.contains(QStringLiteral("fehler.txt:2:8: Fehler: Komponente mit der Bezeichnung sb existiert bereits")),
                 qPrintable(refused.second));
        // The picture keeps the size of the empty mask's preview, so neither the edit at 300 nor
        // the refused label at 330 makes the window grow.
        QVERIFY(QImage(dir.file(QStringLiteral("fehler.png"))).size() == QSize(467, 459));
    }
};

// Supplies main(), which creates the application object and runs the slots. The class with
// Q_OBJECT is defined in a .cpp file, so the moc output has to be included at the end, after the
// class definition.
QTEST_MAIN(TstCheckerTool)
#include "tst_checkertool.moc"
