// One working window per user and data folder: a later start hands over to the
// running one, a claim left by a process that is gone is taken over at once, and
// nothing is ever taken from a live process.
#include "app/instance.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using Start = app::Instance::Start;

namespace {
const QByteArray notAnswering = "Rozuzerodavazavo läuft bereits, antwortet aber nicht";

// This process's program and machine as Qt names them in a lock file (on
// Windows the program without ".exe", the computer's name rather than the host
// name), read from a lock of this process.
struct LockNames {
    QByteArray program, host;
};
const LockNames &lockNames()
{
    static const LockNames names = [] {
        QTemporaryDir dir;
        QLockFile probe(dir.filePath(QStringLiteral("probe.lock")));
        qint64 pid = 0;
        QString host, program;
        if (!probe.tryLock(0) || !probe.getLockInfo(&pid, &host, &program))
            qFatal("cannot read a lock file of this process");
        return LockNames{program.toUtf8(), host.toUtf8()};
    }();
    return names;
}

// A lock file as a process of `name` with `pid` leaves it (the fields QLockFile
// writes and reads back: pid, program, host, machine, boot).
QByteArray lockText(qint64 pid, const QByteArray &name,
                    const QByteArray &boot = QSysInfo::bootUniqueId())
{
    return QByteArray::number(pid) + '\n' + name + '\n' + lockNames().host + '\n' +
           QSysInfo::machineUniqueId() + '\n' + boot + '\n';
}

QByteArray ourName() { return lockNames().program; }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The socket file a killed process leaves: bound once, nobody listening now.
// (Windows has no such file: a pipe goes with its process.)
void leaveDeadSocket([[maybe_unused]] const QString &path)
{
#ifndef _WIN32
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(size_t(name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
#endif
}

// Another program's process, alive for the length of a test, and one that is
// gone: this test's own binary under another name, so that it runs on every
// platform and its lock names it as a process of that program would.
const QByteArray sleeperName = "holder";
QString sleeperProgram()
{
    static QTemporaryDir dir;
    const QString suffix = QFileInfo(QCoreApplication::applicationFilePath()).suffix(); // "exe" on Windows
    const QString copy = dir.filePath(QString::fromLatin1(sleeperName) +
                                      (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    if (!QFileInfo::exists(copy))
        QFile::copy(QCoreApplication::applicationFilePath(), copy);
    return copy;
}
struct Sleeper {
    Sleeper()
    {
        proc.start(sleeperProgram(), {QStringLiteral("--sleep")});
        proc.waitForStarted();
    }
    ~Sleeper()
    {
        proc.kill();
        proc.waitForFinished();
    }
    qint64 pid() const { return proc.processId(); }
    QProcess proc;
};
qint64 goneProcess()
{
    QProcess p;
    p.start(sleeperProgram(), {QStringLiteral("--exit")});
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// Whether a server listens on the instance's socket (a file on Linux, a pipe on Windows).
bool listened(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(1000);
}

// Answers the boxes as the user would, and can change the world while one is open.
class Answers : public ui::Dialogs {
public:
    Answers() { ui::setDialogs(this); }
    ~Answers() override { ui::setDialogs(nullptr); }
    void error(const QString &text) override { shown << text; }
    void confirm(const QString &text) override { shown << text; }
    bool ask(const QString &text, bool yesByDefault) override
    {
        shown << text;
        defaults << yesByDefault;
        if (whileAsking)
            whileAsking();
        return answers.isEmpty() ? yesByDefault : answers.takeFirst();
    }
    QStringList shown;
    QList<bool> defaults, answers;
    std::function<void()> whileAsking;
};
} // namespace

class TstInstance : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;

private Q_SLOTS:
    void initTestCase()
    {
        // The user's runtime folder of this test alone (0700, as the session's is).
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    void aLaterStartHandsOverToTheRunningOne()
    {
        QTemporaryDir data;
        auto first = std::make_unique<app::Instance>(data.path());
        QCOMPARE(first->claim(), Start::Working);
        QVERIFY(first->working());
#ifndef _WIN32
        QVERIFY(first->socketName().startsWith(runtime.path() + QLatin1Char('/')));
#endif
        int asked = 0;
        first->setComeToFront([&] { ++asked; });

        app::Instance second(data.path());
        QCOMPARE(second.claim(), Start::HandedOver);
        QCOMPARE(asked, 1);
        QVERIFY(!second.working());
        QCOMPARE(second.claim(), Start::HandedOver); // and again
        QCOMPARE(asked, 2);

#ifndef _WIN32
        // The same folder reached through a link is the same instance.
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(data.path(), link));
        app::Instance third(link);
        QCOMPARE(third.socketName(), first->socketName());
        QCOMPARE(third.claim(), Start::HandedOver);
        QCOMPARE(asked, 3);
#endif

        // Once the first has ended, the next start works at once.
        first.reset();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(second.claim(), Start::Working);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
#ifndef _WIN32
        QCOMPARE(third.claim(), Start::HandedOver);
#endif
    }

    void anotherDataFolderIsAnotherInstance()
    {
        QTemporaryDir a, b;
        app::Instance first(a.path()), second(b.path());
        QCOMPARE(first.claim(), Start::Working);
        QCOMPARE(second.claim(), Start::Working);
        QVERIFY(first.socketName() != second.socketName());
    }

    void theRequestBringsTheWindowToTheFront()
    {
        QTemporaryDir data;
        app::Instance first(data.path());
        QCOMPARE(first.claim(), Start::Working);
        QWidget window, other;
        window.show();
        other.show();
        window.showMinimized();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        first.setComeToFront([&] { app::bringToFront(&window); });

        app::Instance second(data.path());
        QCOMPARE(second.claim(), Start::HandedOver);
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        QVERIFY(!window.isMinimized());
    }

    // Gone: the process was killed, the machine lost power, or its number now
    // belongs to another program. The claim and its socket file are taken over.
    void aStaleClaimIsTakenOverAtOnce_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("boot");
        QTest::newRow("process killed") << goneProcess() << ourName() << QSysInfo::bootUniqueId();
        QTest::newRow("power cut (an earlier boot)")
            << QCoreApplication::applicationPid() << ourName()
            << QByteArray("0b5e55ed-0000-4000-8000-000000000000");
        // A restart that was given the gone process's number (Windows, Wine).
        QTest::newRow("its number given to this start")
            << QCoreApplication::applicationPid() << ourName() << QSysInfo::bootUniqueId();
        QTest::newRow("number taken by another program")
            << qint64(-1) << ourName() << QSysInfo::bootUniqueId();
    }
    void aStaleClaimIsTakenOverAtOnce()
    {
        QFETCH(qint64, pid);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, boot);
        Sleeper sleeper;
        if (pid < 0)
            pid = sleeper.pid();
        QTemporaryDir data;
        app::Instance instance(data.path());
        const QString lockFile = data.filePath(QStringLiteral("instance.lock"));
        writeFile(lockFile, lockText(pid, name, boot));
        leaveDeadSocket(instance.socketName());

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(instance.claim(), Start::Working);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(readFile(lockFile).startsWith(
            QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        // Its socket is this process's now.
        app::Instance later(data.path());
        QCOMPARE(later.claim(), Start::HandedOver);
    }

    // A live holder that does not answer: nothing is taken over, whatever it
    // does with the request; a holder that is silent is waited for 2 s.
    void aLiveHolderIsNeverTakenOver_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("no socket") << QStringLiteral("instance.lock") << false << QByteArray() << 0;
        QTest::newRow("silent (stopped)")
            << QStringLiteral("instance.lock") << true << QByteArray() << 2000;
        QTest::newRow("another answer")
            << QStringLiteral("instance.lock") << true << QByteArray("nein\n") << 0;
        QTest::newRow("a start stopped half-way")
            << QStringLiteral("instance-start.lock") << false << QByteArray() << 1900;
    }
    void aLiveHolderIsNeverTakenOver()
    {
        QFETCH(QString, holder);
        QFETCH(bool, listening);
        QFETCH(QByteArray, answer);
        QFETCH(int, atLeastMs);
        Sleeper sleeper;
        QTemporaryDir data;
        app::Instance instance(data.path());
        const QString lockFile = data.filePath(holder);
        const QByteArray held = lockText(sleeper.pid(), sleeperName);
        writeFile(lockFile, held);
        QLocalServer peer;
        if (listening) {
            QVERIFY(peer.listen(instance.socketName()));
            connect(&peer, &QLocalServer::newConnection, &peer,
                    [&] { peer.nextPendingConnection()->write(answer); });
        }

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(instance.claim(), Start::NotAnswering);
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= atLeastMs && ms < 3000, qPrintable(QString::number(ms)));
        QVERIFY(!instance.working());
        QCOMPARE(readFile(lockFile), held);
        // The holder's socket is left alone.
        QCOMPARE(listened(instance.socketName()), listening);
    }

    // The box says so; "Nein" ends this start with 1, "Ja" asks again.
    void aHolderThatDoesNotAnswerIsReported_data()
    {
        QTest::addColumn<bool>("tryAgain");
        QTest::addColumn<bool>("holderEndsMeanwhile");
        QTest::addColumn<int>("status"); // -1: this process runs the window
        QTest::newRow("Nein ends here") << false << false << 1;
        QTest::newRow("Ja, the holder still there") << true << false << 1;
        QTest::newRow("Ja, the holder ended meanwhile") << true << true << -1;
    }
    void aHolderThatDoesNotAnswerIsReported()
    {
        QFETCH(bool, tryAgain);
        QFETCH(bool, holderEndsMeanwhile);
        QFETCH(int, status);
        auto sleeper = std::make_unique<Sleeper>();
        QTemporaryDir data;
        writeFile(data.filePath(QStringLiteral("instance.lock")),
                  lockText(sleeper->pid(), sleeperName));
        app::Instance instance(data.path());
        Answers answers;
        answers.answers = {tryAgain, false};
        answers.whileAsking = [&] {
            if (holderEndsMeanwhile)
                sleeper.reset();
        };
        QCOMPARE(app::claimOrHandOver(instance).value_or(-1), status);
        QCOMPARE(answers.shown.size(), tryAgain && !holderEndsMeanwhile ? 2 : 1);
        QVERIFY2(answers.shown[0].startsWith(QString::fromUtf8(notAnswering)),
                 qPrintable(answers.shown[0]));
        QCOMPARE(answers.defaults[0], false); // Return ends here
        QCOMPARE(instance.working(), status == -1);
    }
};

int main(int argc, char *argv[])
{
    // As the other program's process (a copy of this binary under another name).
    if (argc == 2 && qstrcmp(argv[1], "--exit") == 0)
        return 0;
    if (argc == 2 && qstrcmp(argv[1], "--sleep") == 0) {
        QThread::sleep(60);
        return 0;
    }
    QApplication app(argc, argv);
    TstInstance tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_instance.moc"
