// Where the client finds its files: beside the executable (portable) first,
// else the desktop's standard places with the administrator's preset.
#include "app/locations.h"
#include "support.h"

#include <QDir>
#include <QLineEdit>
#include "link/reconnector.h"
#include <QSettings>

namespace {
// A scratch tree: exe/, home/ ($XDG_CONFIG_HOME), etc1/ and etc2/ ($XDG_CONFIG_DIRS).
struct Tree {
    Tree()
    {
        for (const char *d : {"exe", "home", "etc1", "etc2"})
            QDir().mkpath(root.filePath(QString::fromLatin1(d)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("etc1")) + QLatin1Char(':') +
                                                     root.filePath(QStringLiteral("etc2"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    }
    QString path(const QString &p) const { return root.filePath(p); }
    void write(const QString &p, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(p)).absolutePath());
        QFile f(path(p));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir root;
};
const QByteArray oneEdit = "<edit name=\"e\" top=\"300\">";
} // namespace

class TstLocations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portableWhenAFileIsBesideTheExecutable_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::newRow("maske.txt") << QStringLiteral("exe/maske.txt");
        QTest::newRow("patienten.ini") << QStringLiteral("exe/patienten.ini");
    }
    void portableWhenAFileIsBesideTheExecutable()
    {
        QFETCH(QString, beside);
        Tree t;
        t.write(beside, "x");
        t.write(QStringLiteral("home/rozuzerodavazavo/maske.txt"), oneEdit);
        const app::Locations l = app::Locations::find(t.path(QStringLiteral("exe")));
        QVERIFY(l.portable);
        QCOMPARE(l.maskFile, t.path(QStringLiteral("exe/maske.txt")));
        QCOMPARE(l.settingsFile, t.path(QStringLiteral("exe/patienten.ini")));
        QCOMPARE(l.presetSettingsFile, QString());
        QCOMPARE(l.dataDir, t.path(QStringLiteral("data/rozuzerodavazavo")));
    }

    void standardPlaces()
    {
        Tree t;
        const app::Locations none = app::Locations::find(t.path(QStringLiteral("exe")));
        QVERIFY(!none.portable);
        // No mask anywhere: the user's own place is the one named.
        QCOMPARE(none.maskFile, t.path(QStringLiteral("home/rozuzerodavazavo/maske.txt")));
        QCOMPARE(none.settingsFile, t.path(QStringLiteral("home/rozuzerodavazavo/patienten.ini")));

        // The administrator's mask: the first of $XDG_CONFIG_DIRS that has one.
        t.write(QStringLiteral("etc2/rozuzerodavazavo/maske.txt"), oneEdit);
        QCOMPARE(app::Locations::find(t.path(QStringLiteral("exe"))).maskFile,
                 t.path(QStringLiteral("etc2/rozuzerodavazavo/maske.txt")));
        t.write(QStringLiteral("etc1/rozuzerodavazavo/maske.txt"), oneEdit);
        QCOMPARE(app::Locations::find(t.path(QStringLiteral("exe"))).maskFile,
                 t.path(QStringLiteral("etc1/rozuzerodavazavo/maske.txt")));
        // The user's own mask comes first.
        t.write(QStringLiteral("home/rozuzerodavazavo/maske.txt"), oneEdit);
        QCOMPARE(app::Locations::find(t.path(QStringLiteral("exe"))).maskFile,
                 t.path(QStringLiteral("home/rozuzerodavazavo/maske.txt")));
    }

    void settingsWithTheAdministratorsPreset()
    {
        Tree t;
        RecordingDialogs dialogs;
        t.write(QStringLiteral("etc2/rozuzerodavazavo/maske.txt"), oneEdit);
        t.write(QStringLiteral("etc2/rozuzerodavazavo/patienten.ini"),
                "[Server]\nHost=qav.preset\nPort=2300\nReconnect=5\n");
        t.write(QStringLiteral("home/rozuzerodavazavo/patienten.ini"), "[Server]\nPort=2400\n");
        const app::Locations l = app::Locations::find(t.path(QStringLiteral("exe")));
        QCOMPARE(l.presetSettingsFile, t.path(QStringLiteral("etc2/rozuzerodavazavo/patienten.ini")));
        {
            Tmain w(l);
            QCOMPARE(w.srvhost->text(), QStringLiteral("qav.preset")); // missing in the user's file
            QCOMPARE(w.srvport->text(), QStringLiteral("2400"));      // the user's own
            QCOMPARE(w.reconnector->interval(), 5);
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
        const app::Locations l = app::Locations::find(t.path(QStringLiteral("exe")));
        QVERIFY(!QDir(t.path(QStringLiteral("home/rozuzerodavazavo"))).exists());
        {
            Tmain w(l);
            w.show();
            w.close();
        }
        QVERIFY(dialogs.errors.isEmpty());
        QVERIFY(QFile::exists(t.path(QStringLiteral("home/rozuzerodavazavo/patienten.ini"))));
    }

    void messagesNameThePathUsed()
    {
        Tree t;
        RecordingDialogs dialogs;
        const app::Locations l = app::Locations::find(t.path(QStringLiteral("exe")));
        // Nowhere a mask, and the user's folder cannot be made (a file stands there).
        t.write(QStringLiteral("home/rozuzerodavazavo"), "not a folder");
        {
            Tmain w(l);
            w.show();
            w.close();
        }
        QCOMPARE(dialogs.errors.size(), 2);
        QCOMPARE(dialogs.errors[0], QStringLiteral("Datei ") + QDir::toNativeSeparators(l.maskFile) +
                                        QStringLiteral(" kann nicht ge\u00f6ffnet werden."));
        QCOMPARE(dialogs.errors[1], QStringLiteral("In ") + l.settingsFile + QStringLiteral(" kann nicht geschrieben werden."));
    }
};

QTEST_MAIN(TstLocations)
#include "tst_locations.moc"
