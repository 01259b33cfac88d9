#include "app/instance.h"

#include "app/locations.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace app {

namespace {
const QByteArray request = QByteArrayLiteral("raise\n");
const QByteArray reply = QByteArrayLiteral("raised\n");
constexpr qint64 longestLine = 16;

QString folderPath(const QString &dataDir)
{
    if (!QFileInfo::exists(dataDir) && QDir().mkpath(dataDir))
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    // One name for the folder however it is reached (a link, a relative path).
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(dataDir).absoluteFilePath() : canonical;
}

QString socketPath(const QString &folder)
{
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256);
#ifdef _WIN32
    // Pipe names are the machine's: the user's name keeps users apart.
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const QString user = QString::number(::getuid());
#endif
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QString::fromLatin1(folderName), user, QString::fromLatin1(hash.toHex().left(16)));
    // The runtime folder is the user's alone (0700), so no other user can
    // take the name first or answer in the window's place. Without one, the
    // data folder (also the user's alone) holds the socket.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = folder;
    return QDir(dir).filePath(name);
}

std::unique_ptr<QLockFile> lockIn(const QString &folder, const QString &name)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(name));
    // Held for the life of a process: only a process that is gone (or a machine
    // that was restarted since) leaves a stale one, and that is taken over.
    lock->setStaleLockTime(0);
    return lock;
}

// The machine's name as a lock file holds it (Qt writes the computer's name on
// Windows, which may differ from the host name, even in case).
QString lockHostName()
{
#ifdef _WIN32
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

// A claim in this process's own number, on this machine,
// that no lock of this process holds: left by a process that is gone and
// whose number this one was given (Windows hands numbers out again): by the
// number and the program's name alone, such a claim looks like a live one.
bool takeOverOwnNumber(QLockFile &lock)
{
    qint64 pid = 0;
    QString host, appName;
    if (lock.error() != QLockFile::LockFailedError || !lock.getLockInfo(&pid, &host, &appName) ||
        pid != QCoreApplication::applicationPid() || host != lockHostName())
        return false;
    // Refused while a lock of this very process holds the file (the system's
    // own lock on it), so a second claim in one process still finds the first.
    return lock.removeStaleLockFile() && lock.tryLock(0);
}
} // namespace

Instance::Instance(const QString &dataDir, QObject *parent)
    : QObject(parent), dataDir_(folderPath(dataDir)), socketName_(socketPath(dataDir_))
{
}

Instance::~Instance() = default;

bool Instance::working() const
{
    return lock_ && lock_->isLocked();
}

void Instance::setComeToFront(std::function<void()> comeToFront)
{
    comeToFront_ = std::move(comeToFront);
}

Instance::Start Instance::claim(int answerMs)
{
    if (takeClaim(answerMs))
        return Start::Working;
    return askHolder(answerMs);
}

bool Instance::takeClaim(int waitMs)
{
    // Held from claiming until listening: a start that comes meanwhile waits
    // for it and then finds the socket there, never a claim without one.
    const auto starting = lockIn(dataDir_, QStringLiteral("instance-start.lock"));
    if (!starting->tryLock(waitMs) && starting->error() == QLockFile::LockFailedError)
        return false; // a start that hangs half-way is not answering either
    lock_ = lockIn(dataDir_, QStringLiteral("instance.lock"));
    if (lock_->tryLock(0) || takeOverOwnNumber(*lock_)) {
        listen();
        return true;
    }
    if (lock_->error() == QLockFile::LockFailedError)
        return false;
    // A folder that cannot be written cannot hold the journal either:
    // the window says so when it tries; it is not kept from starting.
    qWarning("Rozuzerodavazavo: cannot claim %s (%d)", qPrintable(lock_->fileName()),
             int(lock_->error()));
    return true;
}

void Instance::listen()
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Left behind by the process whose claim this one took over.
    QLocalServer::removeServer(socketName_);
    if (!server_->listen(socketName_)) {
        qWarning("Rozuzerodavazavo: cannot listen on %s: %s", qPrintable(socketName_),
                 qPrintable(server_->errorString()));
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server_->nextPendingConnection())
            serve(peer);
    });
}

void Instance::serve(QLocalSocket *peer)
{
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine() && peer->bytesAvailable() < longestLine)
            return;
        if (peer->readLine(longestLine) == request) {
            if (comeToFront_)
                ui::guarded([this] { comeToFront_(); });
            else if (QWidget *box = QApplication::activeModalWidget())
                bringToFront(box);
            // Answered once the window is in front: the later start ends then.
            peer->write(reply);
        }
        peer->disconnectFromServer();
    });
}

Instance::Start Instance::askHolder(int answerMs)
{
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    std::optional<Start> result;
    auto finish = [&](Start s) {
        if (!result)
            result = s;
        loop.quit();
    };
    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(request); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        answer += socket.read(longestLine - answer.size());
        if (answer.endsWith('\n') || answer.size() >= longestLine)
            finish(answer == reply ? Start::HandedOver : Start::NotAnswering);
    });
    // No socket (the holder has not listened, or could not), or it closed unanswered.
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { finish(Start::NotAnswering); });
    QTimer deadline;
    deadline.setSingleShot(true);
    // The holder gets its whole time: a coarse timer may end up to 5 % early.
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, [&] { finish(Start::NotAnswering); });
    deadline.start(answerMs);
    socket.connectToServer(socketName_);
    if (!result)
        loop.exec();
    socket.abort();
    return *result;
}

std::optional<int> claimOrHandOver(Instance &instance)
{
    for (;;) {
        switch (instance.claim()) {
        case Instance::Start::Working:
            return std::nullopt;
        case Instance::Start::HandedOver:
            return 0;
        case Instance::Start::NotAnswering:
            // Nothing is taken from a live process: the user waits, or ends this start.
            if (!ui::dialogs().ask(ui::toQ(util::msg::instanceNotAnswering), false))
                return 1;
            break;
        }
    }
}

void bringToFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // A box open over the window stays over it.
    if (QWidget *box = QApplication::activeModalWidget(); box && box != window) {
        box->raise();
        box->activateWindow();
    }
}

} // namespace app
