#pragma once
// Follows a file as editors save it: written in place, truncated and written,
// written anew and renamed over it, or deleted and created again. Only a
// settled state is reported: no change noticed for a settling interval, then
// the same bytes read twice with none noticed in between. A file that is
// missing or being written meanwhile is waited for; it ends nothing.
#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <optional>

namespace app {

class FileFollower : public QObject {
    Q_OBJECT
public:
    // `current` is what the caller shows now; only other bytes are reported.
    FileFollower(const QString &path, const QByteArray &current, QObject *parent = nullptr);

    static constexpr int settleMs = 100;
    // Between the two reads that must agree.
    static constexpr int confirmMs = 50;
    // While the file cannot be read, it is looked for again at this interval
    // (besides the folder's notifications).
    static constexpr int missingRetryMs = 500;

    bool missing() const { return missing_; }

Q_SIGNALS:
    // A new settled state of the file.
    void changed(const QByteArray &bytes);
    // The file could not be read, or can be read again.
    void missingChanged(bool missing);

private:
    void touched();
    void settle();
    void setMissing(bool m);
    void watchFile();

    QString path_;
    QByteArray shown_;
    std::optional<QByteArray> candidate_;
    QFileSystemWatcher watcher_;
    QTimer timer_;
    bool missing_ = false;
};

} // namespace app
