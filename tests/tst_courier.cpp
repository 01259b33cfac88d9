// The stream positions the notice courier relies on, over real loopback TCP:
// checked against a peer that reads all the time.
#include "link/delivery.h"

#include <QTcpServer>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// One accepted connection as a bare descriptor.
struct PeerEnd {
    explicit PeerEnd(int descriptor) : fd(descriptor) {}
    ~PeerEnd() { ::close(fd); }
    int fd;
};

// The QAV server's side: accepts connections and leaves them to the test.
class Peer : public QTcpServer {
public:
    Peer() { listen(QHostAddress::LocalHost); }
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
} // namespace

class TstCourier : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
