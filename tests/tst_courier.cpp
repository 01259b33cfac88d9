// The notice courier over real loopback TCP against a peer whose reading the
// test decides: a notice is done in the journal once the peer's host holds its
// frame's last byte, never earlier, and what the peer's host held when the
// link ended is not sent again. The stream positions it relies on are checked
// against a peer that reads all the time.
#include "control/noticecourier.h"
#include "control/serverlink.h"
#include "link/delivery.h"
#include "link/frames.h"
#include "link/messages.h"
#include "state/journal.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
const db::Identity dbA{"127.0.0.1:/db/a.fdb", "2026-01-01 10:00:00", "/db/a.fdb"};

// Waits for `done` without the event loop: nothing of the client runs meanwhile.
template <typename F> bool waitBlocked(F done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        ::usleep(1000);
    }
    return true;
}

// One accepted connection as a bare descriptor: it reads only when told.
struct PeerEnd {
    explicit PeerEnd(int descriptor) : fd(descriptor) {}
    ~PeerEnd() { end(false); }
    // Bytes the peer's host has received: those read and those waiting to be.
    qsizetype held() const
    {
        int waiting = 0;
        return got.size() + (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0);
    }
    // Reads up to `most` bytes of what is there, without waiting.
    void read(qsizetype most = 1 << 20)
    {
        char buf[4096];
        while (fd >= 0 && most > 0) {
            const ssize_t n = ::recv(fd, buf, size_t(std::min<qsizetype>(most, sizeof buf)), MSG_DONTWAIT);
            if (n <= 0)
                return;
            got.append(buf, qsizetype(n));
            most -= n;
        }
    }
    // Reads until `bytes` have come, without the event loop.
    bool readUntil(qsizetype bytes)
    {
        return waitBlocked([&] {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
            read();
            return got.size() >= bytes;
        });
    }
    // The notices received, in order.
    QList<QByteArray> notices() const
    {
        QList<QByteArray> out;
        for (const QByteArray &part : got.split(srvlink::ETX)) {
            const qsizetype stx = part.indexOf(srvlink::STX);
            if (stx >= 0)
                out << part.mid(stx + 1);
        }
        return out;
    }
    // Closes the connection: a FIN, or with `reset` a RST.
    void end(bool reset)
    {
        if (fd < 0)
            return;
        if (reset) {
            const linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(std::exchange(fd, -1));
    }
    int fd;
    QByteArray got;
};

// The QAV server's side: accepts connections and leaves them to the test.
class Peer : public QTcpServer {
public:
    // `receiveBuffer` (bytes, 0: the system's default) is inherited by the
    // accepted connections: with it the window a peer that does not read leaves open.
    explicit Peer(int receiveBuffer = 0)
    {
        listen(QHostAddress::LocalHost);
        if (receiveBuffer > 0)
            ::setsockopt(int(socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    std::unique_ptr<PeerEnd> next()
    {
        if (!QTest::qWaitFor([&] { return !accepted.empty(); }, 5000))
            return nullptr;
        auto e = std::make_unique<PeerEnd>(accepted.front());
        accepted.erase(accepted.begin());
        return e;
    }
    std::vector<int> accepted;

protected:
    void incomingConnection(qintptr descriptor) override { accepted.push_back(int(descriptor)); }
};

// A station's journal, link and courier, without a database.
struct Station {
    Station() : journal(dir.filePath(QStringLiteral("journal.sqlite"))), courier(link, journal)
    {
        QObject::connect(&courier, &control::NoticeCourier::arrived, &courier, [this](int n) {
            arrived += n;
            if (whenArrived)
                whenArrived();
        });
    }
    // Links to the peer and takes its end of the connection.
    std::unique_ptr<PeerEnd> linkTo(Peer &peer)
    {
        link.connectTo("127.0.0.1", std::to_string(peer.serverPort()));
        std::unique_ptr<PeerEnd> end = peer.next();
        if (!end || !QTest::qWaitFor([&] { return link.active(); }, 5000))
            return nullptr;
        return end;
    }
    // Stored patients whose numbers are `length` characters long: their
    // notices are owed, and their frames' ends in the stream noted, in order.
    void store(int count, int length)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray number = QByteArray::number(int(numbers.size()) + 1).rightJustified(length, '0');
            state::Patient p = journal.press(number.toStdString(), {{"NAME", "Meier"}}, dbA);
            journal.stored(p, std::to_string(p.number));
            numbers << number;
            ends.push_back((ends.empty() ? 0 : ends.back()) +
                           srvlink::frame(srvlink::patientNotice(number.toStdString())).size());
        }
    }
    QByteArray notice(qsizetype i) const { return "EINSATZ|PAT|" + numbers.at(i); }
    // The notices whose frames end within the first `bytes` of the stream.
    int within(qsizetype bytes) const
    {
        return int(std::upper_bound(ends.begin(), ends.end(), std::uint64_t(bytes)) - ends.begin());
    }

    QTemporaryDir dir;
    state::Journal journal;
    control::ServerLink link;
    control::NoticeCourier courier;
    QList<QByteArray> numbers;
    std::vector<std::uint64_t> ends;
    int arrived = 0;
    std::function<void()> whenArrived;
};

// Bytes the client's system still holds back for the peer: unsent or not acknowledged.
int unacknowledged(QTcpSocket *socket)
{
    int queued = -1;
    ::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &queued);
    return queued;
}
} // namespace

class TstCourier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each arrival reported is checked against what the peer's host holds at
    // that moment, while the peer first reads nothing and then a little at a
    // time; with small buffers most of the batch waits in the socket's own
    // buffer, behind a full system queue.
    void aNoticeIsDoneOnlyOnceThePeersHostHoldsIt_data()
    {
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("length");       // of each deployment number
        QTest::addColumn<int>("buffers");      // the client's send and the peer's receive buffer; 0: the system's
        QTest::addColumn<bool>("heldBack");    // some of the batch waits in the socket's buffer
        QTest::newRow("short batch, the system's buffers") << 5 << 9 << 0 << false;
        QTest::newRow("batch beyond small buffers") << 40 << 1000 << 4096 << true;
        QTest::newRow("many short notices beyond small buffers") << 600 << 9 << 2048 << true;
    }
    void aNoticeIsDoneOnlyOnceThePeersHostHoldsIt()
    {
        QFETCH(int, notices);
        QFETCH(int, length);
        QFETCH(int, buffers);
        QFETCH(bool, heldBack);
        Peer peer(buffers);
        Station s;
        std::unique_ptr<PeerEnd> end = s.linkTo(peer);
        QVERIFY(end);
        if (buffers > 0)
            s.link.socket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, buffers);
        s.store(notices, length);
        QStringList early;
        s.whenArrived = [&] {
            if (const qsizetype held = end->held(); s.ends.at(s.arrived - 1) > std::uint64_t(held))
                early << QStringLiteral("%1 notices done, the peer's host holding %2 of their %3 bytes")
                             .arg(s.arrived).arg(held).arg(s.ends.at(s.arrived - 1));
        };
        s.courier.sendWaiting();
        QCOMPARE(s.link.socket()->bytesToWrite() > 0, heldBack);
        QTest::qWait(300);
        QCOMPARE(s.courier.count() > 0, heldBack);
        QElapsedTimer t;
        t.start();
        while ((end->held() < qsizetype(s.ends.back()) || s.courier.count() > 0) && t.elapsed() < 20000) {
            end->read(700);
            QTest::qWait(5);
        }
        QCOMPARE(s.courier.count(), 0);
        QVERIFY2(early.isEmpty(), qPrintable(early.join(QLatin1Char('\n'))));
        QCOMPARE(s.arrived, notices);
        end->read();
        QCOMPARE(end->notices().size(), qsizetype(notices));
        for (int i = 0; i < notices; ++i)
            QCOMPARE(end->notices().at(i), s.notice(i));
    }

    // The peer's host receives the rest of a batch while the client is busy,
    // and the link ends before the courier looks again: what the peer's host
    // acknowledged is done, the rest goes on the next link, nothing twice.
    void whatArrivedBeforeTheEndIsNotSentAgain_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed") << false;
        QTest::newRow("reset") << true;
    }
    void whatArrivedBeforeTheEndIsNotSentAgain()
    {
        QFETCH(bool, reset);
        Peer peer(4096);
        Station s;
        std::unique_ptr<PeerEnd> end = s.linkTo(peer);
        QVERIFY(end);
        s.link.socket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
        s.store(12, 1000);
        s.courier.sendWaiting();
        // The peer reads nothing: its window holds the first notices, the
        // others wait on the client's side, the last ones in the socket's buffer.
        QTest::qWait(200);
        QVERIFY(s.courier.count() > 0);
        const int before = s.arrived;

        // Now it takes everything the client's system has, whose TCP sees it
        // acknowledged, and ends the link: all before the client's event loop runs again.
        const qsizetype inSystem = qsizetype(s.ends.back()) - s.link.socket()->bytesToWrite();
        QVERIFY(end->readUntil(inSystem));
        QVERIFY(waitBlocked([&] { return unacknowledged(s.link.socket()) == 0; }));
        end->end(reset);
        const int held = s.within(inSystem);
        QVERIFY(held > before);
        QVERIFY(held < int(s.ends.size()));
        QVERIFY(QTest::qWaitFor([&] { return !s.link.active(); }, 5000));
        QCOMPARE(s.courier.onTheirWay(), 0);
        QCOMPARE(s.courier.count(), int(s.ends.size()) - held);

        std::unique_ptr<PeerEnd> again = s.linkTo(peer);
        QVERIFY(again);
        QVERIFY(QTest::qWaitFor([&] {
            again->read();
            return s.courier.count() == 0;
        }, 5000));
        again->read();
        QList<QByteArray> rest;
        for (qsizetype i = held; i < qsizetype(s.ends.size()); ++i)
            rest << s.notice(i);
        QCOMPARE(again->notices(), rest);
    }

    // What the stream's counters say while a peer reads and acknowledges all
    // the time: the end written is exactly what was handed to the system (a
    // reading short of it would let a notice pass for arrived too early; one
    // beyond it would keep the last notice waiting for bytes that never come),
    // and nothing is acknowledged beyond it.
    void theStreamsEndIsWhatWasWritten()
    {
        Peer peer;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        std::unique_ptr<PeerEnd> end = peer.next();
        QVERIFY(end);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            while (!done) {
                pollfd p{end->fd, POLLIN, 0};
                ::poll(&p, 1, 10);
                char buf[65536];
                while (::recv(end->fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
            }
        });
        const std::optional<srvlink::Stream> start = srvlink::streamOf(fd);
        QVERIFY(start);
        std::uint64_t handed = start->written;
        QString wrong;
        const char chunk[64] = {};
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 300000 && wrong.isEmpty() && t.elapsed() < 5000; ++i) {
            if (const ssize_t n = ::send(fd, chunk, sizeof chunk, MSG_DONTWAIT); n > 0)
                handed += std::uint64_t(n);
            const std::optional<srvlink::Stream> s = srvlink::streamOf(fd);
            if (!s || s->written != handed || s->acknowledged > s->written)
                wrong = s ? QStringLiteral("reading %1: written %2 of %3, acknowledged %4")
                                .arg(i).arg(s->written).arg(handed).arg(s->acknowledged)
                          : QStringLiteral("reading %1 failed").arg(i);
        }
        done = true;
        reader.join();
        ::close(fd);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_GUILESS_MAIN(TstCourier)
#include "tst_courier.moc"
