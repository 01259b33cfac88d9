#pragma once
// Shared helpers of the window tests: recorded dialogs and a scratch folder
// holding what the program expects beside its executable.
#include "app/locations.h"
#include "app/mainwindow.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "ui/widgets.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

class RecordingDialogs : public ui::Dialogs {
public:
    RecordingDialogs() { ui::setDialogs(this); }
    ~RecordingDialogs() override { ui::setDialogs(nullptr); }
    void error(const QString &text) override
    {
        errors << text;
        if (holdErrorsOpenMs <= 0)
            return;
        // As a clerk's box: open, the event loop going on, until answered.
        mostOpen = std::max(mostOpen, ++open);
        QEventLoop loop;
        QTimer::singleShot(holdErrorsOpenMs, &loop, &QEventLoop::quit);
        loop.exec();
        --open;
    }
    void confirm(const QString &text) override
    {
        confirmations << text;
        if (whileConfirming)
            whileConfirming();
    }
    bool ask(const QString &text, bool yesByDefault) override
    {
        if (whileAsking)
            whileAsking();
        questions << text;
        defaults << yesByDefault;
        return answers.isEmpty() ? yesByDefault : answers.takeFirst();
    }
    int choose(const QString &text, const QStringList &buttons, int preset, int escape) override
    {
        if (whileAsking)
            whileAsking();
        questions << text;
        choiceButtons << buttons;
        defaults << (preset == 0);
        Q_UNUSED(escape);
        return choices.isEmpty() ? preset : choices.takeFirst();
    }
    QStringList errors, confirmations, questions;
    QList<bool> defaults;
    // The buttons of the last questions with more than two answers, and the
    // index to press for the next ones (the preset button when none is left).
    QList<QStringList> choiceButtons;
    QList<int> choices;
    // The answers to the next questions; Return (the default button) when none is left.
    QList<bool> answers;
    // Runs while the confirmation would be open (the event loop keeps going then).
    std::function<void()> whileConfirming;
    // Runs while a question would be open, before it is answered.
    std::function<void()> whileAsking;
    // Error boxes stay open this long (0: answered at once), and how many were open at once.
    int holdErrorsOpenMs = 0;
    int open = 0, mostOpen = 0;
};

// The window's database work runs on a worker: these wait for its answers,
// never longer than a healthy run needs.
inline bool waitSaved(Tmain &w, int ms = 20000) { return QTest::qWaitFor([&] { return !w.client().desk.saving(); }, ms); }
inline bool waitIdle(Tmain &w, int ms = 20000)
{
    return QTest::qWaitFor([&] { return !w.client().desk.saving() && !w.client().database.busy() && !w.client().database.opening(); }, ms);
}
// Presses "Speichern" and waits until the save, its boxes included, is done.
inline bool saveNow(Tmain &w)
{
    w.pat_save_button->click();
    return waitSaved(w);
}

// A folder standing in for the executable's directory.
// The user's data folder (draft, outbox) lives inside it too, so that no test
// sees another's draft or the user's own.
class AppDir {
public:
    AppDir()
    {
        QVERIFY(dir.isValid());
#ifdef _WIN32
        // Windows has no variable for the data folder: Qt's test folder stands
        // in for it, emptied for each test.
        QStandardPaths::setTestModeEnabled(true);
        QDir(app::userDataDir()).removeRecursively();
#else
        qputenv("XDG_DATA_HOME", QFile::encodeName(file(QStringLiteral("xdg-data"))));
#endif
    }
#ifdef _WIN32
    QString dataDir() const { return app::userDataDir(); }
#else
    QString dataDir() const { return file(QStringLiteral("xdg-data/rozuzerodavazavo")); }
#endif
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeMask(const QByteArray &cp1252) const { write(QStringLiteral("maske.txt"), cp1252); }
    QTemporaryDir dir;
};

// The sample mask shipped with the client (data/maske.txt).
inline QByteArray sampleMask()
{
    QFile f(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// One edit "e" bound to NAME.
inline const QByteArray nameMask = "<edit name=\"e\" field=\"NAME\">";

// The Windows-1252 bytes of a Qt text, as the program keeps them.
inline QByteArray bytes(const QString &s) { return QByteArray::fromStdString(ui::fromQ(s)); }
inline QString q(const char *cp1252) { return ui::toQ(cp1252); }
