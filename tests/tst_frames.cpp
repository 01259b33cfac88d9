// Cutting received bytes into frames, and the server messages' recognition.
#include "link/frames.h"
#include "link/messages.h"
#include "util/split.h"

#include <QtTest>

using namespace srvlink;
using Payloads = QList<QByteArray>;

namespace {
// The view points into b without copying, so the array has to stay alive and unchanged for as long
// as the view, or anything cut from it, is read.
std::string_view sv(const QByteArray &b) { return {b.constData(), size_t(b.size())}; }

// Copies every element into its own QByteArray, which is why the result can be kept and compared
// after the cutter has been fed again.
template <typename S> Payloads toList(const S &v)
{
    Payloads out;
    for (const auto &s : v)
        out << QByteArray(s.data(), qsizetype(s.size()));
    return out;
}

// Records what the messages ask for.
class Recorder : public MessageTarget {
public:
    void setDatabaseUser(const std::string &v) override { log << "user=" + QByteArray::fromStdString(v); }
    void setDatabasePassword(const std::string &v) override { log << "password=" + QByteArray::fromStdString(v); }
    void setDatabasePath(const std::string &v) override { log << "path=" + QByteArray::fromStdString(v); }
    void setDatabaseHost(const std::string &v) override { log << "host=" + QByteArray::fromStdString(v); }
    void connectDatabase() override { log << "connect"; }
    // Not logged itself; it shows up in the log only as "host=linkhost", which tells the rows
    // where the link's host replaces the one in the message.
    std::string linkHost() const override { return "linkhost"; }
    void refreshDeployments() override
    {
        // Logged before the throw, so a failed attempt leaves its trace as well.
        log << "refresh";
        if (refreshFails)
            throw std::runtime_error("refresh failed");
    }
    QByteArrayList log;
    bool refreshFails = false;
};
} // namespace

class TstFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt runs a slot ending in _data first and then its partner once per row. QFETCH finds a
    // column by name and type, so both have to match addColumn, and the row lambda has to stream
    // its values in column order.
    void cutting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ack");
        QTest::addColumn<Payloads>("payloads");
        auto row = [](const char *n, QByteArray b, bool ack, Payloads p) { QTest::newRow(n) << b << ack << p; };
        // The literal is broken after \x02 because a hex escape takes every hex digit that
        // follows: "\x02E" would be read as one character. Before a letter such as K no break is
        // needed.
        row("letters before a frame", "ab\x02" "EINSATZ|UPDATE\x03", false, {"EINSATZ|UPDATE"});
        row("two frames", "\x02" "A\x03\x02" "B\x03", false, {"A", "B"});
        row("single ENQ", "\x05", true, {});
        // Three ENQ still give a single ack flag. The one between B and ETX raises the flag and
        // also stays in the payload, hence "B\x05".
        row("three ENQ, two frames", "\x05\x02" "A\x03\x05\x02" "B\x05\x03", true, {"A", "B\x05"});
        row("ENQ inside a payload", "\x02" "EIN\x05SATZ|UPDATE\x03", true, {"EIN\x05SATZ|UPDATE"});
        // Once a frame is open, a second STX is plain data and does not restart it.
        row("inner STX stays", "\x02" "ab\x02" "cd\x03", false, {"ab\x02" "cd"});
        row("stray ETX ignored", "\x03x\x03\x02" "A\x03\x03", false, {"A"});
        // One payload of length zero is expected here, which differs from the empty list of the
        // rows below.
        row("empty payload", "\x02\x03", false, {""});
        row("no ETX: nothing yet", "\x02" "EINSATZ|UPDATE", false, {});
        row("nothing", "", false, {});
    }
    void cutting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ack);
        QFETCH(Payloads, payloads);
        FrameCutter cutter;
        auto r = cutter.feed(sv(bytes));
        QCOMPARE(r.ack, ack);
        QCOMPARE(toList(r.payloads), payloads);
    }

    void frameSplitAtEveryPositionIsHandledOnce()
    {
        const QByteArray stream = "zz\x02KONFIG|DBPATH|h|p\x03gar\x05" "bage\x02" "EINSATZ|UPDATE\x03tail";
        // Both ends are included: a cut at 0 or at the full 49 bytes makes one of the two feeds
        // empty. A cut at 10 leaves STX and "KONFIG|" to be carried into the second feed.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            FrameCutter cutter;
            const QByteArray a = stream.left(cut), b = stream.mid(cut);
            auto first = cutter.feed(sv(a));
            Payloads all = toList(first.payloads); // views last until the next feed
            auto second = cutter.feed(sv(b));
            all += toList(second.payloads);
            QCOMPARE(all, (Payloads{"KONFIG|DBPATH|h|p", "EINSATZ|UPDATE"}));
            // The ENQ is acknowledged in the read that brought it, and only there.
            QCOMPARE(int(first.ack) + int(second.ack), 1);
        }
        // Byte by byte as well.
        FrameCutter cutter;
        Payloads all;
        // The payloads are copied within the same statement, before the next feed ends their views
        // and c takes the next byte.
        for (char c : stream)
            all += toList(cutter.feed(std::string_view(&c, 1)).payloads);
        QCOMPARE(all, (Payloads{"KONFIG|DBPATH|h|p", "EINSATZ|UPDATE"}));
    }

    void overlongIncompleteFrameIsDropped()
    {
        // A limit of 16 bytes, small enough for two short feeds to pass it.
        FrameCutter cutter(16);
        cutter.feed("\x02" "0123456789");
        // STX is carried along and counted: 1 + 10 digits.
        QCOMPARE(cutter.carried(), size_t(11));
        cutter.feed("0123456789"); // now 21 bytes without ETX: dropped
        QCOMPARE(cutter.carried(), size_t(0));
        // After the drop the cutter is outside any frame, so "rest" and its ETX are skipped like
        // other stray bytes, and the next STX opens a frame as usual.
        auto r = cutter.feed("rest\x03\x02ok\x03");
        QCOMPARE(toList(r.payloads), Payloads{"ok"});
    }

    void resetForgetsCarriedFrame()
    {
        FrameCutter cutter;
        (void)cutter.feed("\x02" "EINSATZ|UP");
        cutter.reset();
        // Without the reset these bytes would complete the carried frame to "EINSATZ|UPDATE".
        QCOMPARE(toList(cutter.feed("DATE\x03").payloads), Payloads{});
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArrayList>("actions");
        auto row = [](const char *n, QByteArray p, QByteArrayList a) { QTest::newRow(n) << p << a; };
        const char key = 0x5A;
        // Has to be scrambled with the same key that messages() hands to handlemessage, or the
        // password would not come out as "geheim".
        const QByteArray scrambled = QByteArray::fromStdString(util::xorbytes("geheim", key));
        row("account", "KONFIG|DBACCOUNT|SYSDBA|" + scrambled, {"user=SYSDBA", "password=geheim", "connect"});
        row("account, more fields", "KONFIG|DBACCOUNT|u|" + scrambled + "|x", {"user=u", "password=geheim", "connect"});
        // Nothing is set when the password is missing, not even the user that is present.
        row("account without password field", "KONFIG|DBACCOUNT|u", {});
        row("path, four fields", "KONFIG|DBPATH|db.example|/data/qav.fdb", {"path=/data/qav.fdb", "host=db.example"});
        row("path, five fields", "KONFIG|DBPATH|ignored|/data/qav.fdb|x", {"path=/data/qav.fdb", "host=linkhost"});
        // The trailing bar adds an empty fifth field, and that is enough to switch to the link's
        // host.
        row("path, trailing bar", "KONFIG|DBPATH|ignored|/data/qav.fdb|", {"path=/data/qav.fdb", "host=linkhost"});
        // Only exactly five fields select the link's host; with six, field 2 counts again.
        row("path, six fields", "KONFIG|DBPATH|h|p|x|y", {"path=p", "host=h"});
        row("path with blank and \\_", "KONFIG|DBPATH||D:\\_daten\\Q A V.fdb", {"path=D:\\_daten\\Q A V.fdb", "host="});
        row("path without path field", "KONFIG|DBPATH|h", {});
        row("update", "EINSATZ|UPDATE", {"refresh"});
        row("update, further fields", "EINSATZ|UPDATE|1|2", {"refresh"});
        row("pateingabe", "UPDATE|PATEINGABE", {"refresh"});
        // Matching is exact: neither case nor a leading blank is forgiven.
        row("lower case", "einsatz|update", {});
        row("blank before", " EINSATZ|UPDATE", {});
        row("field 0 only", "EINSATZ", {});
        row("empty", "", {});
        row("control characters only", "\x01\x02", {});
        row("unknown", "EINSATZ|PAT|1", {});
    }
    void messages()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArrayList, actions);
        Recorder r;
        const std::string p = payload.toStdString();
        handlemessage(p, util::splitdelimited(p, '|'), r, 0x5A);
        // Comparing the whole list checks the order of the calls too, and that no further call was
        // made.
        QCOMPARE(r.log, actions);
    }

    void updateSwallowsRefreshFailurePateingabeDoesNot()
    {
        Recorder r;
        r.refreshFails = true;
        // No assertion is needed: an exception escaping from here would fail the test. The key is
        // 0 because no password is involved.
        handlemessage("EINSATZ|UPDATE", {"EINSATZ", "UPDATE"}, r, 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 handlemessage("UPDATE|PATEINGABE", {"UPDATE", "PATEINGABE"}, r, 0));
    }
};

QTEST_APPLESS_MAIN(TstFrames)
#include "tst_frames.moc"
