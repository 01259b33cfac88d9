// The QAV simulator, which the tests take for the server: what its host took
// from a client before the simulator ends the link is printed. The client
// counts a notice as arrived once the server's host acknowledged its bytes; a
// simulator that threw such bytes away would blame the client for a notice it
// delivered (the station's simulation saw one lost that way under load).
#include "link/delivery.h"
#include "link/frames.h"
#include "qavsimprocess.h"

#include <QFile>
#include <QTcpSocket>
#include <csignal>

namespace {
// Whether the process has stopped (a signal to stop it takes a moment).
bool stopped(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "T";
}
} // namespace

class TstQavsim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFrameItsHostTookIsPrintedBeforeTheLinkEnds_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("abort") << QByteArray("abort");
        QTest::newRow("close") << QByteArray("close");
    }
    void aFrameItsHostTookIsPrintedBeforeTheLinkEnds()
    {
        QFETCH(QByteArray, command);
        QavSim sim({QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, sim.port);
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(sim.waitFor([&] { return !sim.linesStarting(QStringLiteral("connected ")).isEmpty(); }));

        // Stopped, the simulator reads nothing: the frame waits at its host,
        // and the command is there before the simulator gets to the frame, as
        // when a loaded machine lets it run only after both came.
        const qint64 pid = sim.proc.processId();
        QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
        QVERIFY(QTest::qWaitFor([&] { return stopped(pid); }, 5000));
        const std::optional<srvlink::Stream> before = srvlink::streamOf(client.socketDescriptor());
        QVERIFY(before);
        const std::string frame = srvlink::frame("EINSATZ|PAT|2026-1204");
        client.write(frame.data(), qint64(frame.size()));
        QVERIFY(client.waitForBytesWritten(1000));
        const bool acknowledged = QTest::qWaitFor([&] {
            const std::optional<srvlink::Stream> s = srvlink::streamOf(client.socketDescriptor());
            return s && s->acknowledged == before->written + frame.size();
        }, 5000);
        sim.command(command);
        const bool commanded = sim.proc.waitForBytesWritten(1000);
        QVERIFY(::kill(pid_t(pid), SIGCONT) == 0);
        QVERIFY(acknowledged);
        QVERIFY(commanded);

        // It prints what it read before the link's end.
        QVERIFY(sim.waitFor([&] { return !sim.linesStarting(QStringLiteral("disconnected")).isEmpty(); }, 5000));
        QCOMPARE(sim.linesStarting(QStringLiteral("recv ")), QStringList{QStringLiteral("recv EINSATZ|PAT|2026-1204")});
    }

    // Ending two links at once: each ended link leaves the list while the
    // simulator goes over it (it crashed there), and the next client connects.
    void twoLinksEndAtOnce_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("abort") << QByteArray("abort");
        QTest::newRow("close") << QByteArray("close");
    }
    void twoLinksEndAtOnce()
    {
        QFETCH(QByteArray, command);
        QavSim sim({QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        QTcpSocket a, b;
        for (QTcpSocket *s : {&a, &b}) {
            s->connectToHost(QHostAddress::LocalHost, sim.port);
            QVERIFY(s->waitForConnected(5000));
        }
        QVERIFY(sim.waitFor([&] { return sim.linesStarting(QStringLiteral("connected ")).size() == 2; }));
        sim.command(command);
        QVERIFY(sim.waitFor([&] { return sim.linesStarting(QStringLiteral("disconnected")).size() == 2; }, 5000));
        QCOMPARE(sim.proc.state(), QProcess::Running);
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, sim.port);
        QVERIFY(c.waitForConnected(5000));
        QVERIFY(sim.waitFor([&] { return sim.linesStarting(QStringLiteral("connected ")).size() == 3; }));
    }
};

QTEST_MAIN(TstQavsim)
#include "tst_qavsim.moc"
