#include "app/filefollower.h"

#include <QFile>
#include <QFileInfo>

namespace app {

FileFollower::FileFollower(const QString &path, const QByteArray &current, QObject *parent)
    : QObject(parent), path_(QFileInfo(path).absoluteFilePath()), shown_(current)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { settle(); });
    // Renaming over the file or deleting it ends the watch on the file; the
    // folder's notifications say when it is back.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { touched(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { touched(); });
    watcher_.addPath(QFileInfo(path_).absolutePath());
    watchFile();
}

void FileFollower::watchFile()
{
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
}

void FileFollower::touched()
{
    watchFile();
    // Whatever was read before this change is no longer a settled state.
    candidate_.reset();
    timer_.start(settleMs);
}

void FileFollower::settle()
{
    // Watched afresh before each read: after a rename over the file or its
    // deletion, the old watch may still stand on the file that is gone.
    if (watcher_.files().contains(path_))
        watcher_.removePath(path_);
    watchFile();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        candidate_.reset();
        setMissing(true);
        timer_.start(missingRetryMs);
        return;
    }
    const QByteArray bytes = f.readAll();
    setMissing(false);
    if (!candidate_ && bytes == shown_)
        return; // touched but not changed (another file in the folder, say)
    if (candidate_ != bytes) {
        candidate_ = bytes;
        timer_.start(confirmMs);
        return;
    }
    candidate_.reset();
    if (bytes == shown_)
        return;
    shown_ = bytes;
    Q_EMIT changed(bytes);
}

void FileFollower::setMissing(bool m)
{
    if (std::exchange(missing_, m) != m)
        Q_EMIT missingChanged(m);
}

} // namespace app
