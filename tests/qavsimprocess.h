/*
 * Starts the simulator and collects its standard output as trimmed lines, which tests search by
 * prefix or count by exact text. The lines arrive by signal, so new ones show up once Qt gets to
 * run, as it does in waitFor. The constructor returns when the listening line has given the port;
 * after a failed start or 10 seconds without that line, port stays 0.
 */
#pragma once
// The QAV simulator as a child process: its console lines and its commands.
#include <QProcess>
#include <QtTest>

class QavSim {
public:
    explicit QavSim(QStringList args)
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, &proc, [this] {
            while (proc.canReadLine())
                lines << QString::fromLocal8Bit(proc.readLine()).trimmed();
        });
        args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0") << QStringLiteral("--quit-on-eof");
        proc.start(QStringLiteral(QAVSIM_PATH), args);
        if (!proc.waitForStarted(5000))
            return;
        if (waitFor([this] { return !linesStarting(QStringLiteral("listening ")).isEmpty(); }))
            port = linesStarting(QStringLiteral("listening ")).first().section(QLatin1Char(':'), -1).toUShort();
    }
    ~QavSim()
    {
        if (proc.state() == QProcess::Running) {
            proc.write("quit\n");
            // After a kill, the wait below collects the ended process.
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(3000);
        }
    }
    void command(const QByteArray &line) { proc.write(line + '\n'); }
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    int count(const QString &line) const { return int(lines.count(line)); }
    template <typename F> static bool waitFor(F f, int ms = 10000) { return QTest::qWaitFor(f, ms); }

    QProcess proc;
    QStringList lines;
    quint16 port = 0;
};
