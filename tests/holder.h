#pragma once
// A journal holder process (tests/journalholder.cpp) and what it claimed.
#include <QProcess>
#include <QtTest>

struct Holder {
    QProcess proc;
    qint64 claimed = 0;
    // Starts it and waits for what it claimed (0: nothing, -1: it failed).
    Holder(const QString &journal, const QStringList &what)
    {
        proc.start(QStringLiteral(JOURNALHOLDER_PATH), QStringList{journal} + what);
        if (!proc.waitForStarted(5000) || !QTest::qWaitFor([&] { return proc.canReadLine(); }, 20000)) {
            claimed = -1;
            return;
        }
        const QByteArray line = proc.readLine().trimmed();
        claimed = line.startsWith("claimed ") ? line.mid(8).toLongLong() : line == "none" ? 0 : -1;
    }
    ~Holder() { kill(); }
    // As a crash or a power cut ends it: nothing given back.
    void kill()
    {
        if (proc.state() == QProcess::NotRunning)
            return;
        proc.kill();
        proc.waitForFinished(5000);
    }
};
