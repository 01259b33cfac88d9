// The client's side of the link over real loopback TCP: acknowledgements,
// frame order, frames split across reads, failures that end a read.
#include "support.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// A main window connected to a server socket the test controls.
struct Linked {
    // Returns with both ends up: the port is picked by the system and typed into the window's
    // fields, then the button starts the connection as a user would.
    Linked()
    {
        dir.writeMask("");
        QVERIFY(server.listen(QHostAddress::LocalHost));
        w = std::make_unique<Tmain>(dir.path());
        w->srvhost->setText(QStringLiteral("127.0.0.1"));
        w->srvport->setText(QString::number(server.serverPort()));
        w->connect_button->click();
        QVERIFY(server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        // The server may have accepted before the client has processed its own connect, so events
        // run until the link reports itself active.
        QVERIFY(QTest::qWaitFor([&] { return w->client().link.active(); }, 5000));
    }
    void send(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
    }
    // Everything the client sent within `ms`.
    QByteArray received(int ms = 200)
    {
        // Runs for the full time even when bytes have arrived, so a surplus acknowledgement is
        // caught and an empty result means silence for that long. qWait also lets the client,
        // living in the same thread, do its reading and writing.
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QTest::qWait(10);
            all += peer->readAll();
        }
        return all;
    }
    // Members are destroyed in reverse order, so the window goes before the server, the folder and
    // the dialogs it was built with.
    RecordingDialogs dialogs;
    AppDir dir;
    QTcpServer server;
    std::unique_ptr<Tmain> w;
    // Owned by the server as its child, so it is not deleted here.
    QTcpSocket *peer = nullptr;
};
} // namespace

class TstLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enquiriesGetOneAcknowledgementPerRead()
    {
        Linked l;
        l.send("\x05\x05\x02" "EINSATZ|UPDATE\x03\x05");
        QCOMPARE(l.received(), QByteArray("\x02\x06\x03"));
        l.send("\x05");
        QCOMPARE(l.received(), QByteArray("\x02\x06\x03"));
        // Without an ENQ nothing is sent back, whether or not the frame is complete.
        l.send("\x02" "EINSATZ|UPDATE");
        QCOMPARE(l.received(), QByteArray());
        QVERIFY(l.dialogs.errors.isEmpty());
    }

    void framesAreHandledInOrder()
    {
        Linked l;
        // Both frames set the same two values, so the last one handled wins; in the opposite order
        // p1 and h1 would remain.
        l.send("junk\x02KONFIG|DBPATH|h1|p1\x03\x03\x02KONFIG|DBPATH|h2|p2\x03");
        QVERIFY(QTest::qWaitFor([&] { return l.w->client().database.database() == "p2"; }, 3000));
        QCOMPARE(l.w->client().database.hostName(), std::string("h2"));
    }

    void frameSplitAcrossReadsIsKept()
    {
        Linked l;
        l.send("\x02KONFIG|DBPA");
        // Gives the client time to read the first half by itself; otherwise both halves could
        // arrive in one read.
        QTest::qWait(100);
        l.send("TH|host|/data/a b.fdb|\x03");
        QVERIFY(QTest::qWaitFor([&] { return l.w->client().database.database() == "/data/a b.fdb"; }, 3000));
        // Five fields: the database is on the link's own host.
        QCOMPARE(l.w->client().database.hostName(), std::string("127.0.0.1"));
    }

    void failureEndsTheRead()
    {
        Linked l;
        l.send("\x02UPDATE|PATEINGABE\x03\x02KONFIG|DBPATH|h|p\x03\x05");
        // The ENQ stands behind the failing frame and is answered all the same. The wait inside
        // received() also lets the frames be handled before the checks below.
        QCOMPARE(l.received(), QByteArray("\x02\x06\x03")); // acknowledged before the frames
        QCOMPARE(l.dialogs.errors,
                 QStringList{q("edb: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar.")});
        // The path frame came after the failing one in the same read and was discarded with it.
        QCOMPARE(l.w->client().database.database(), std::string());
        // Before the database is open an update request does nothing at all.
        l.send("\x02" "EINSATZ|UPDATE\x03\x02KONFIG|DBPATH|h|p\x03");
        // The link outlives the failure: frames of a later read are handled again.
        QVERIFY(QTest::qWaitFor([&] { return l.w->client().database.database() == "p"; }, 3000));
        QCOMPARE(l.dialogs.errors.size(), 1);
    }

    void sendingWhileNotConnectedIsDropped()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        Tmain w(dir.path());
        w.client().link.send("EINSATZ|PAT|1");
        QVERIFY(dialogs.errors.isEmpty());

        Linked l;
        l.peer->close();
        // Sending earlier could still find the link active, which is not the case meant here.
        QVERIFY(QTest::qWaitFor([&] { return !l.w->client().link.active(); }, 3000));
        l.w->client().link.send("EINSATZ|PAT|1");
        // Leaves time for an error reported late, through the event loop, to appear.
        QTest::qWait(50);
        QVERIFY(l.dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(TstLink)
#include "tst_link.moc"
