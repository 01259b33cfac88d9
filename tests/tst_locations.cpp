// Where the client finds its files: beside the executable (portable) first,
// else the system's standard places with the administrator's preset.
#include "app/diagnose.h"
#include "app/locations.h"
#include "control/settingsrules.h"
#include "support.h"

#include <QDir>
#include <QLineEdit>
#include "link/reconnector.h"
#include <QSettings>
#include <functional>

namespace {
// A scratch tree: exe/, home/ (the user's configuration folder), etc1/ and
// etc2/ (the administrator's), data/ (the user's data folder).
struct Tree {
    // Makes the four configuration folders but only names data/, since the tests compare that path
    // without needing it on disk. The order of sharedConfig is a ranking: etc1 is asked before
    // etc2.
    Tree()
    {
        for (const char *d : {"exe", "home", "etc1", "etc2"})
            QDir().mkpath(root.filePath(QString::fromLatin1(d)));
        places.userConfig = path(QStringLiteral("home"));
        places.sharedConfig = {path(QStringLiteral("etc1")), path(QStringLiteral("etc2"))};
        places.userData = path(QStringLiteral("data"));
    }
    QString path(const QString &p) const { return root.filePath(p); }
    // Creates missing parent folders, so a test can name a file several levels deep in one call.
    // The function has to return void because QVERIFY leaves it with a plain return on failure.
    void write(const QString &p, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(p)).absolutePath());
        // WriteOnly truncates, so writing the same path again replaces the old content; the tests
        // that change a preset between two starts rely on this. The bytes are on disk once f is
        // destroyed at the end of the function.
        QFile f(path(p));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Looks at the disk anew on every call. A Locations value obtained earlier does not follow
    // later writes, so tests call this again after changing the tree.
    app::Locations find() const { return app::Locations::find(path(QStringLiteral("exe")), places); }
    // Deletes the whole tree when the Tree goes out of scope, so it must outlive the windows that
    // read their mask and write their settings in it.
    QTemporaryDir root;
    // Stands in for the system's folders, so the user's real configuration is not consulted by
    // find(). portableByDefault keeps its initial value here, and standardPlaces() expects that
    // value to mean not portable.
    app::StandardPlaces places;
};
// A minimal mask with one field named e, which a test can look up to prove that this mask was
// built. It also serves as filler where only the presence of a file counts.
const QByteArray oneEdit = "<edit name=\"e\" top=\"300\">";
} // namespace

// The class has no fields: what a test needs lives in its locals, so the tests do not hand files
// or windows to one another. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class TstLocations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portableWhenAFileIsBesideTheExecutable_data()
    {
        QTest::addColumn<QString>("beside");
        // Each row puts just one of the two files beside the executable, which shows that either
        // one alone is enough to choose the portable layout.
        QTest::newRow("maske.txt") << QStringLiteral("exe/maske.txt");
        QTest::newRow("patienten.ini") << QStringLiteral("exe/patienten.ini");
    }
    void portableWhenAFileIsBesideTheExecutable()
    {
        QFETCH(QString, beside);
        Tree t;
        // The content is neither a mask nor settings, so the choice must rest on the file being
        // there. The mask written next in the user's folder is the competitor that has to lose.
        t.write(beside, "x");
        t.write(QStringLiteral("home/rozuzerodavazavo/maske.txt"), oneEdit);
        const app::Locations l = t.find();
        QVERIFY(l.portable);
        // Mask and settings move together. In the patienten.ini row exe/maske.txt does not exist,
        // yet it is the path named, and the existing mask in home/ is not used as a substitute.
        QCOMPARE(l.maskFile, t.path(QStringLiteral("exe/maske.txt")));
        QCOMPARE(l.settingsFile, t.path(QStringLiteral("exe/patienten.ini")));
        // The portable layout has one settings file and no preset beneath it, so this path is
        // empty.
        QCOMPARE(l.presetSettingsFile, QString());
        // The data folder does not follow the executable: it stays under the user's data folder in
        // the portable layout as well.
        QCOMPARE(l.dataDir, t.path(QStringLiteral("data/rozuzerodavazavo")));
    }

    void standardPlaces()
    {
        Tree t;
        const app::Locations none = t.find();
        QVERIFY(!none.portable);
        // No mask anywhere: the user's own place is the one named.
        QCOMPARE(none.maskFile, t.path(QStringLiteral("home/rozuzerodavazavo/maske.txt")));
        QCOMPARE(none.settingsFile, t.path(QStringLiteral("home/rozuzerodavazavo/patienten.ini")));

        // The administrator's mask: the first of the shared folders that has one.
        t.write(QStringLiteral("etc2/rozuzerodavazavo/maske.txt"), oneEdit);
        // The order of the writes matters. With etc2 alone filled, the search has to pass over the
        // empty etc1; once etc1 has a mask too, it must win because it is listed first.
        QCOMPARE(t.find().maskFile,
                 t.path(QStringLiteral("etc2/rozuzerodavazavo/maske.txt")));
        t.write(QStringLiteral("etc1/rozuzerodavazavo/maske.txt"), oneEdit);
        QCOMPARE(t.find().maskFile,
                 t.path(QStringLiteral("etc1/rozuzerodavazavo/maske.txt")));
        // Empty while the administrator's mask is itself the one in use. It is filled only after
        // the user's own mask displaces it, and then names the etc1 mask that would otherwise have
        // been chosen, not the one in etc2.
        QCOMPARE(t.find().hiddenPresetMask, QString());
        // The user's own mask comes first, in place of the administrator's.
        t.write(QStringLiteral("home/rozuzerodavazavo/maske.txt"), oneEdit);
        QCOMPARE(t.find().maskFile,
                 t.path(QStringLiteral("home/rozuzerodavazavo/maske.txt")));
        QCOMPARE(t.find().hiddenPresetMask, t.path(QStringLiteral("etc1/rozuzerodavazavo/maske.txt")));
    }

    // Windows keeps the original's layout when nothing is in the standard places.
    void portableByDefaultUnlessAStandardPlaceHoldsAFile_data()
    {
        // file is the one file written before the search, and an empty string means none. mask is
        // the expected path relative to the tree's root, whether or not such a file exists.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("mask");
        QTest::newRow("nothing anywhere") << QString() << true << QStringLiteral("exe/maske.txt");
        QTest::newRow("the administrator's mask")
            << QStringLiteral("etc2/rozuzerodavazavo/maske.txt") << false
            << QStringLiteral("etc2/rozuzerodavazavo/maske.txt");
        // A settings file alone is enough to leave the portable layout. As no mask exists
        // anywhere, the mask path then falls back to the user's own place, not to the folder where
        // the settings were found.
        QTest::newRow("the administrator's settings")
            << QStringLiteral("etc1/rozuzerodavazavo/patienten.ini") << false
            << QStringLiteral("home/rozuzerodavazavo/maske.txt");
        QTest::newRow("the user's own settings")
            << QStringLiteral("home/rozuzerodavazavo/patienten.ini") << false
            << QStringLiteral("home/rozuzerodavazavo/maske.txt");
    }
    void portableByDefaultUnlessAStandardPlaceHoldsAFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, portable);
        QFETCH(QString, mask);
        Tree t;
        // Set by hand before find(), so the rule is tested on every platform and not only where
        // ofSystem() turns it on.
        t.places.portableByDefault = true;
        if (!file.isEmpty())
            t.write(file, oneEdit);
        const app::Locations l = t.find();
        QCOMPARE(l.portable, portable);
        QCOMPARE(l.maskFile, t.path(mask));
        // Outside the portable layout this is the user's own file even when only the
        // administrator's exists, because this is the file the client writes to. The
        // administrator's is reported separately as presetSettingsFile.
        QCOMPARE(l.settingsFile, t.path(portable ? QStringLiteral("exe/patienten.ini")
                                                 : QStringLiteral("home/rozuzerodavazavo/patienten.ini")));
        QCOMPARE(l.dataDir, t.path(QStringLiteral("data/rozuzerodavazavo")));
    }

    // The folders come from the system as Qt reads them.
    void theSystemsStandardPlaces()
    {
#ifdef _WIN32
        // Known folders; Wine and Windows also name them in the environment.
        const auto env = [](const char *name) {
            // Windows gives these paths with backslashes while Qt uses forward slashes, so they
            // are converted before the comparison.
            return QDir::fromNativeSeparators(qEnvironmentVariable(name));
        };
        const QString local = env("LOCALAPPDATA"), shared = env("PROGRAMDATA");
        QVERIFY(!local.isEmpty() && !shared.isEmpty());
        const app::StandardPlaces p = app::StandardPlaces::ofSystem();
        // Compared in lower case because Windows paths do not distinguish case and the two sources
        // may spell a folder differently.
        QCOMPARE(p.userConfig.toLower(), local.toLower());
        QVERIFY(!p.sharedConfig.isEmpty());
        QCOMPARE(p.sharedConfig.first().toLower(), shared.toLower());
        QCOMPARE(p.userData.toLower(), local.toLower());
        QVERIFY(p.portableByDefault);
        QCOMPARE(app::userDataDir().toLower(), (local + QStringLiteral("/rozuzerodavazavo")).toLower());
#else
        QTemporaryDir root;
        // The three variables must be set before ofSystem() is called. They point at folders that
        // are not created, so the paths are expected back whether or not they exist.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        // XDG_CONFIG_DIRS is a colon-separated list in order of preference, and that order has to
        // survive into sharedConfig.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("etc1")) + QLatin1Char(':') +
                                                     root.filePath(QStringLiteral("etc2"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        const app::StandardPlaces p = app::StandardPlaces::ofSystem();
        QCOMPARE(p.userConfig, root.filePath(QStringLiteral("home")));
        QCOMPARE(p.sharedConfig, QStringList({root.filePath(QStringLiteral("etc1")), root.filePath(QStringLiteral("etc2"))}));
        QCOMPARE(p.userData, root.filePath(QStringLiteral("data")));
        QVERIFY(!p.portableByDefault);
        // userDataDir() adds the program's own subfolder, whereas userData in StandardPlaces is
        // the bare folder of the system.
        QCOMPARE(app::userDataDir(), root.filePath(QStringLiteral("data/rozuzerodavazavo")));
#endif
    }

    void settingsWithTheAdministratorsPreset()
    {
        Tree t;
        RecordingDialogs dialogs;
        t.write(QStringLiteral("etc2/rozuzerodavazavo/maske.txt"), oneEdit);
        t.write(QStringLiteral("etc2/rozuzerodavazavo/patienten.ini"),
                "[Server]\nHost=qav.preset\nPort=2300\nReconnect=5\n");
        // The user's file holds only the port, so the two files must be merged key by key: 2400
        // replaces the preset's 2300, while host and reconnect interval still come from the
        // preset.
        t.write(QStringLiteral("home/rozuzerodavazavo/patienten.ini"), "[Server]\nPort=2400\n");
        const app::Locations l = t.find();
        QCOMPARE(l.presetSettingsFile, t.path(QStringLiteral("etc2/rozuzerodavazavo/patienten.ini")));
        {
            // The block ends the window's life before the files are read back, so everything it
            // saves on closing has been handed over by then.
            Tmain w(l);
            QCOMPARE(w.srvhost->text(), QStringLiteral("qav.preset")); // missing in the user's file
            QCOMPARE(w.srvport->text(), QStringLiteral("2400"));      // the user's own
            QCOMPARE(w.client().link.reconnector().interval(), 5);
            QVERIFY(w.components().find("e")); // the administrator's mask is built
            w.srvhost->setText(QStringLiteral("qav.own"));
            w.show();
            w.close();
        }
        QVERIFY(dialogs.errors.isEmpty());
        QSettings user(l.settingsFile, QSettings::IniFormat);
        QCOMPARE(user.value(QStringLiteral("Server/Host")).toString(), QStringLiteral("qav.own"));
        QSettings preset(l.presetSettingsFile, QSettings::IniFormat);
        QCOMPARE(preset.value(QStringLiteral("Server/Host")).toString(), QStringLiteral("qav.preset")); // untouched
        QVERIFY(!QFile::exists(t.path(QStringLiteral("exe/patienten.ini"))));
    }

    void theFolderIsMadeWhenTheSettingsAreFirstWritten()
    {
        Tree t;
        RecordingDialogs dialogs;
        t.write(QStringLiteral("etc1/rozuzerodavazavo/maske.txt"), oneEdit);
        const app::Locations l = t.find();
        // Finding the locations must not create anything; the path in l.settingsFile is only a
        // name at this point.
        QVERIFY(!QDir(t.path(QStringLiteral("home/rozuzerodavazavo"))).exists());
        {
            Tmain w(l); // the defaults: nothing of the user's to keep
            w.show();
            w.close();
        }
        QVERIFY(!QFile::exists(t.path(QStringLiteral("home/rozuzerodavazavo/patienten.ini"))));
        {
            Tmain w(l);
            // One changed field is enough: closing now has to create both the folder and the file,
            // where the untouched window before it left neither.
            w.srvhost->setText(QStringLiteral("qav.own"));
            w.show();
            w.close();
        }
        QVERIFY(dialogs.errors.isEmpty());
        QVERIFY(QFile::exists(t.path(QStringLiteral("home/rozuzerodavazavo/patienten.ini"))));
    }

    // The user's file keeps only what the user changed: a preset changed later
    // reaches every user who did not change that setting; a user's own change
    // survives it. The portable layout keeps both in its one file, as it always did.
    void aPresetChangedLaterReachesTheUser()
    {
        Tree t;
        RecordingDialogs dialogs;
        t.write(QStringLiteral("etc1/rozuzerodavazavo/maske.txt"), oneEdit);
        t.write(QStringLiteral("etc1/rozuzerodavazavo/patienten.ini"), "[Server]\nHost=qav-a\nPort=2300\n");
        // One complete run of the client: locate the files, load, optionally type, close. The
        // shown texts are taken before typed runs, so the result is what was loaded, and a typed
        // change becomes visible only in the next run's result.
        auto startAndClose = [&](const std::function<void(Tmain &)> &typed = {}) {
            Tmain w(t.find());
            const QStringList shown{w.srvhost->text(), w.srvport->text()};
            if (typed)
                typed(w);
            w.show();
            w.close();
            return shown;
        };
        QCOMPARE(startAndClose(), (QStringList{QStringLiteral("qav-a"), QStringLiteral("2300")}));
        t.write(QStringLiteral("etc1/rozuzerodavazavo/patienten.ini"), "[Server]\nHost=qav-b\nPort=2300\n");
        // The port typed here is 2400, but the expected result is still 2300 because the fields
        // were read first. The host has moved on to qav-b, which proves that the first run did not
        // store qav-a for the user.
        QCOMPARE(startAndClose([](Tmain &w) { w.srvport->setText(QStringLiteral("2400")); }),
                 (QStringList{QStringLiteral("qav-b"), QStringLiteral("2300")}));
        t.write(QStringLiteral("etc1/rozuzerodavazavo/patienten.ini"), "[Server]\nHost=qav-c\nPort=2300\n");
        QCOMPARE(startAndClose(), (QStringList{QStringLiteral("qav-c"), QStringLiteral("2400")})); // the user's port stays
        QSettings user(t.find().settingsFile, QSettings::IniFormat);
        // Three runs showed a host, yet none may have copied it into the user's file. A stored
        // copy would hide every later change of the preset.
        QVERIFY(!user.contains(QStringLiteral("Server/Host")));
        QCOMPARE(user.value(QStringLiteral("Server/Port")).toString(), QStringLiteral("2400"));
        QVERIFY(dialogs.errors.isEmpty());
        // The connection test reads them as the client does, and says where each came from.
        {
            const app::Locations l = t.find();
            std::FILE *out = std::tmpfile();
            app::DiagnoseOptions o;
            // Keeps the wait for a connection short, since only the lines about the settings are
            // checked below, not the outcome of the connection.
            o.connectWaitMs = 500;
            app::diagnosetool(l, out, o);
            // The stream was just written to, and C requires repositioning before it is read; this
            // also goes back to the start of the report.
            std::rewind(out);
            QByteArray bytes;
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
                bytes.append(buf, qsizetype(n));
            std::fclose(out);
            const QString text = QString::fromUtf8(bytes);
            QVERIFY2(text.contains(QStringLiteral("[Server] Host = qav-c (%1, Zeile 2)")
                                       .arg(QDir::toNativeSeparators(l.presetSettingsFile))) &&
                         text.contains(QStringLiteral("[Server] Port = 2400 (%1, Zeile ")
                                           .arg(QDir::toNativeSeparators(l.settingsFile))),
                     qPrintable(text));
        }

        // Portable: both written into its one file, as before.
        Tree p;
        p.write(QStringLiteral("exe/maske.txt"), oneEdit);
        {
            // Nothing is typed, yet closing writes the defaults localhost and 2200. In the
            // standard layout the same untouched run leaves no user file at all.
            Tmain w(p.find());
            w.show();
            w.close();
        }
        QSettings own(p.path(QStringLiteral("exe/patienten.ini")), QSettings::IniFormat);
        QCOMPARE(own.value(QStringLiteral("Server/Host")).toString(), QStringLiteral("localhost"));
        QCOMPARE(own.value(QStringLiteral("Server/Port")).toString(), QStringLiteral("2200"));
    }

    // A settings file checked against the table of settings: what the client
    // does not take as written is named with its line and, where a known name is
    // near, with that name.
    void settingsThatAreNotTakenAsWritten_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("problems"); // "LINE: TEXT"
        // Values at ease with the table give no report, and neither does the comment line.
        // WireCrypt=required in lower case also passes, so case does not matter for that value.
        QTest::newRow("all well") << QByteArray("[Server]\nHost=qav\nPort=2300\nPasswordKey=90\nReconnect=5\n; Kommentar\n"
                                                "[Database]\nTimeout=30\nWireCrypt=required\n")
                                  << QStringList{};
        QTest::newRow("an encryption level the library does not know")
            << QByteArray("[Database]\nWireCrypt=Always\n")
            << QStringList{QStringLiteral("2: WireCrypt=Always ist weder Enabled noch Required noch Disabled: der Client nimmt Enabled")};
        // Text that is no number gets the same message as a number outside the range, along with
        // what the client does instead.
        QTest::newRow("a number that is none") << QByteArray("[Server]\nReconnect=abc\n")
                                               << QStringList{QStringLiteral("2: Reconnect=abc liegt nicht zwischen 0 und 86400: der Client versucht es dann nicht automatisch")};
        // The consequence differs by setting: 500 is cut to the upper limit 120, 70000 is left for
        // the connect to refuse, and 300 gives way to the default 90. The CRLF line ends must
        // neither shift the line numbers nor show up in the quoted values.
        QTest::newRow("out of range") << QByteArray("[Database]\r\nTimeout=500\r\n[Server]\r\nPort=70000\r\nPasswordKey=300\r\n")
                                      << QStringList{QStringLiteral("2: Timeout=500 liegt nicht zwischen 3 und 120: der Client nimmt 120"),
                                                     QStringLiteral("4: Port=70000 liegt nicht zwischen 0 und 65535: \u201eVerbinden\u201c meldet dann einen Fehler"),
                                                     QStringLiteral("5: PasswordKey=300 liegt nicht zwischen 0 und 255: der Client nimmt 90")};
        QTest::newRow("a misspelled key") << QByteArray("[Server]\nRecconect=5\n")
                                          << QStringList{QStringLiteral("2: unbekannter Schl\u00fcssel \u201eRecconect\u201c in [Server] (meinten Sie \u201eReconnect\u201c?): wird nicht gelesen")};
        // The key is spelled correctly but belongs to another section, so the suggestion has to
        // name the section too.
        QTest::newRow("a key in the wrong section") << QByteArray("[Server]\nTimeout=30\n")
                                                    << QStringList{QStringLiteral("2: unbekannter Schl\u00fcssel \u201eTimeout\u201c in [Server] (meinten Sie \u201e[Database] Timeout\u201c?): wird nicht gelesen")};
        QTest::newRow("an unknown section") << QByteArray("\n[Datenbank]\nTimeout=30\n")
                                            << QStringList{QStringLiteral("3: unbekannter Abschnitt [Datenbank] (meinten Sie \u201eDatabase\u201c?): \u201eTimeout\u201c wird nicht gelesen")};
    }
    void settingsThatAreNotTakenAsWritten()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, problems);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("patienten.ini"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        // Flushes the bytes before checksettings() opens the file by name; f itself lives until
        // the end of the test.
        f.close();
        QStringList found;
        for (const control::SettingProblem &p : control::checksettings(file)) {
            QCOMPARE(p.file, file);
            found << QString::number(p.line) + QStringLiteral(": ") + QString::fromStdString(p.text);
        }
        // Comparing the whole lists also catches an extra report, a missing one or a changed
        // order, and makes the empty list of the first row a real check.
        QCOMPARE(found, problems);
    }

    // Every setting's value as it takes effect, and the file (and line) it came from.
    void effectiveSettingsNameTheirSource()
    {
        QTemporaryDir dir;
        // The local QFile closes when the lambda returns, so the file is complete before its name
        // is used.
        auto write = [&](const char *name, const QByteArray &bytes) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        const QString preset = write("preset.ini", "[Server]\nHost=qav-a\nPort=2300\n");
        const QString user = write("user.ini", "[Server]\n\nPort=2400\n");
        QStringList got;
        // Section and key are converted by pointer and length, without relying on a terminating
        // zero. The first arg() fills the four texts and the second puts the line number into the
        // remaining %5.
        for (const control::EffectiveSetting &s : control::effectivesettings(user, preset))
            got << QStringLiteral("%1/%2=%3 %4:%5")
                       .arg(QString::fromUtf8(s.rule->section.data(), qsizetype(s.rule->section.size())),
                            QString::fromUtf8(s.rule->key.data(), qsizetype(s.rule->key.size())), s.value,
                            s.source.isEmpty() ? QStringLiteral("-") : QFileInfo(s.source).fileName())
                       .arg(s.line);
        QCOMPARE(got, (QStringList{QStringLiteral("Server/Host=qav-a preset.ini:2"), QStringLiteral("Server/Port=2400 user.ini:3"),
                                   QStringLiteral("Server/PasswordKey=90 -:0"), QStringLiteral("Server/Reconnect= -:0"),
                                   QStringLiteral("Server/CorrectionNotice=0 -:0"),
                                   QStringLiteral("Database/Timeout=10 -:0"),
                                   QStringLiteral("Database/WireCrypt=Enabled -:0")}));
    }

    void messagesNameThePathUsed()
    {
        Tree t;
        RecordingDialogs dialogs;
        // Taken before the obstacle is put in place, so l holds the ordinary paths that the
        // messages are expected to name.
        const app::Locations l = t.find();
        // Nowhere a mask, and the user's folder cannot be made (a file stands there).
        t.write(QStringLiteral("home/rozuzerodavazavo"), "not a folder");
        {
            Tmain w(l);
            w.srvport->setText(QStringLiteral("2400")); // something of the user's to keep
            w.show();
            w.close();
        }
        // The order follows the window's life: the missing mask is reported when it is built, the
        // failed write when it closes. Without the changed port there would be nothing to save and
        // no second message.
        QCOMPARE(dialogs.errors.size(), 2);
        QCOMPARE(dialogs.errors[0], QStringLiteral("Datei ") + QDir::toNativeSeparators(l.maskFile) +
                                        QStringLiteral(" kann nicht ge\u00f6ffnet werden."));
        // This message shows the path with Qt's forward slashes, while the one about the mask uses
        // the platform's separators; on Windows the two expectations therefore differ in form.
        QCOMPARE(dialogs.errors[1], QStringLiteral("In ") + l.settingsFile + QStringLiteral(" kann nicht geschrieben werden."));
    }
};

// Provides the application object that the widgets in these tests need. The .moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstLocations)
#include "tst_locations.moc"
