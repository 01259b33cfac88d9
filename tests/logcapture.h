#pragma once
// The client's event log in a scratch folder, with standard error captured in
// a file meanwhile: what the log writes where, as the client would.
#include "log/eventlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

class LogCapture {
public:
    explicit LogCapture(eventlog::Options o = {}) {
        std::fflush(stderr);
        savedStderr_ = ::dup(STDERR_FILENO);
        const QByteArray err = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
        const int fd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        o.folder = folder();
        file = eventlog::install(o);
    }
    ~LogCapture() { restore(); }
    // Ends the capture (the log's files and the captured output stay readable).
    void restore() {
        if (savedStderr_ < 0)
            return;
        eventlog::uninstall();
        std::fflush(stderr);
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        savedStderr_ = -1;
    }
    QString folder() const { return dir.filePath(QStringLiteral("log")); }
    // The log's files, the current one first, then the rotated ones newest first.
    QStringList files() const {
        QStringList out;
        const QDir d(folder());
        for (const QString &name : d.entryList(QDir::Files, QDir::Name))
            out << d.filePath(name);
        std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return out;
    }
    // Every line in the log's files, oldest first.
    QStringList fileLines() const {
        QStringList out;
        const QStringList all = files();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            out << readLines(*it);
        return out;
    }
    QStringList stderrLines() const {
        return readLines(dir.filePath(QStringLiteral("stderr.txt")));
    }
    QByteArray allBytes() const {
        QByteArray out;
        const QStringList all = files() << dir.filePath(QStringLiteral("stderr.txt"));
        for (const QString &f : all) {
            QFile in(f);
            if (in.open(QIODevice::ReadOnly))
                out += in.readAll();
        }
        return out;
    }
    // The lines of `category` (its full name) whose text matches `pattern`.
    QStringList find(const QString &category, const QString &pattern) const {
        const QRegularExpression re(QStringLiteral(" ") + QRegularExpression::escape(category) +
                                    QStringLiteral(": ") + pattern);
        QStringList out;
        for (const QString &l : fileLines())
            if (re.match(l).hasMatch())
                out << l;
        return out;
    }

    QTemporaryDir dir;
    QString file;

private:
    static QStringList readLines(const QString &path) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int savedStderr_ = -1;
};
