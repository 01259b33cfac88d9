// qavsim: a stand-in for the QAV deployment server, for the demo and the tests.
// It hands every client the database path and account, sends ENQ now and then,
// prints every frame it receives, and takes commands on standard input.
#include "console.h"
#include "demodb.h"
#include "link/frames.h"
#include "link/messages.h"
#include "util/split.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Makes control characters visible in the log: the bytes 02 41 03 come out as <STX>A<ETX>. Bytes
// from 128 up pass through unchanged.
std::string readable(std::string_view s)
{
    static const char *names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                    "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    // The loop variable must be unsigned: where char is signed, byte 0xE4 would be negative, pass
    // the test below 32 and index before the start of `names`.
    for (unsigned char c : s) {
        if (c < 32)
            out += std::string("<") + names[c] + ">";
        else if (c == 127)
            out += "<DEL>";
        else
            out.push_back(char(c));
    }
    return out;
}

void say(const std::string &line)
{
    std::cout << line << std::endl; // flushed: tests read it as it comes
}

// The initial values are the defaults for options missing from the command line; main() overwrites
// the rest before it copies the struct into the server.
struct Options {
    QString listenHost = QStringLiteral("127.0.0.1");
    quint16 listenPort = 2200;
    std::string dbHost, dbPath, user = "SYSDBA", password;
    bool fifthField = false;
    std::uint8_t key = srvlink::defaultPasswordKey;
    int enqInterval = 5000;
    // `garbage` combines with either of the other two; when both `bytewise` and `split` are set,
    // write() follows `bytewise`.
    bool bytewise = false, garbage = false, split = false;
    bool sendConfigOnConnect = true;
};

class Server : public QObject {
public:
    explicit Server(Options o) : o_(std::move(o))
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
        // Zero or less leaves the timer stopped; the "enq" command still sends one on request.
        if (o_.enqInterval > 0) {
            enq_.setInterval(o_.enqInterval);
            QObject::connect(&enq_, &QTimer::timeout, this, [this] { broadcastRaw(std::string(1, srvlink::ENQ)); });
            enq_.start();
        }
    }
    bool listen()
    {
        if (!server_.listen(QHostAddress(o_.listenHost), o_.listenPort)) {
            std::cerr << "qavsim: cannot listen on " << o_.listenHost.toStdString() << ":"
                      << o_.listenPort << ": " << server_.errorString().toStdString() << "\n";
            return false;
        }
        // Prints the port really bound rather than the requested one: with port 0 the system picks
        // it, and this line is how a controlling process learns it.
        say("listening " + o_.listenHost.toStdString() + ":" + std::to_string(server_.serverPort()));
        return true;
    }

    void command(const std::string &line)
    {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "update")
            broadcast("EINSATZ|UPDATE");
        else if (verb == "pateingabe")
            broadcast("UPDATE|PATEINGABE");
        else if (verb == "send")
            broadcast(rest);
        else if (verb == "raw")
            broadcastRaw(unescape(rest));
        else if (verb == "enq")
            broadcastRaw(std::string(1, srvlink::ENQ));
        else if (verb == "config")
            for (auto &c : clients_)
                sendConfig(c.get());
        else if (verb == "close") {
            takeWhatArrived();
            // An ended link drops its client from the list at once: never while going over it.
            for (const QPointer<QTcpSocket> &s : sockets())
                if (s)
                    s->disconnectFromHost();
        } else if (verb == "abort") {
            takeWhatArrived();
            // Half a frame, then the connection is cut.
            for (const QPointer<QTcpSocket> &s : sockets())
                if (Client *c = clientOf(s)) {
                    write(c, std::string(1, srvlink::STX) + "EINSATZ|UP");
                    s->flush();
                    s->abort();
                }
        } else if (verb == "quit")
            QCoreApplication::quit();
        else if (!verb.empty())
            say("unknown command: " + verb);
    }

private:
    // Each connection has its own cutter, so an unfinished frame from one client never mixes with
    // bytes from another. The record does not own the socket: that is a child of the listening
    // server until drop() schedules its deletion.
    struct Client {
        QTcpSocket *socket;
        srvlink::FrameCutter cutter;
    };

    static std::string unescape(const std::string &s)
    {
        // \xNN stands for one byte, so control characters can be typed.
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // The bound demands all four characters: "\x05" at the very end is converted, while a
            // cut-off "\x5" is copied as typed.
            if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
                out.push_back(char(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
                // Together with the loop's own increment this steps over the four characters of
                // the escape.
                i += 3;
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    }

    void accept()
    {
        // Several connections may be waiting when the signal arrives; the call returns null once
        // none is left.
        while (QTcpSocket *s = server_.nextPendingConnection()) {
            auto client = std::make_unique<Client>();
            client->socket = s;
            // The lambdas below may keep this pointer: when the vector grows it moves the
            // unique_ptrs, not the records they own. It stays valid until drop() erases the
            // record.
            Client *c = client.get();
            clients_.push_back(std::move(client));
            say("connected " + s->peerAddress().toString().toStdString() + ":" +
                std::to_string(s->peerPort()));
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, c] { receive(c); });
            QObject::connect(s, &QTcpSocket::disconnected, this, [this, c] { drop(c); });
            if (o_.sendConfigOnConnect)
                sendConfig(c);
        }
    }

    // The clients' sockets as they are now, and the client of one still listed.
    std::vector<QPointer<QTcpSocket>> sockets() const
    {
        std::vector<QPointer<QTcpSocket>> out;
        for (const auto &c : clients_)
            out.emplace_back(c->socket);
        return out;
    }
    Client *clientOf(const QPointer<QTcpSocket> &s)
    {
        for (auto &c : clients_)
            if (s && c->socket == s.data())
                return c.get();
        return nullptr;
    }

    void drop(Client *c)
    {
        say("disconnected");
        // This runs inside a signal of the same socket, so deleting it at once would destroy the
        // object that is still emitting. It must come before the erase, which frees `c`.
        c->socket->deleteLater();
        std::erase_if(clients_, [c](const auto &p) { return p.get() == c; });
    }

    // What this host took from the clients and the program has not read yet:
    // a socket closed or reset with bytes unread throws them away, although its
    // TCP acknowledged them, and the client counts such a frame (a patient's
    // notice) as arrived. A server that ends a link reads what it had first.
    void takeWhatArrived()
    {
        // Read on the spot (its readyRead prints it); a client found gone on
        // the way is dropped meanwhile, so the sockets are listed first.
        for (const QPointer<QTcpSocket> &s : sockets())
            while (s && s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(0)) {
            }
    }

    void receive(Client *c)
    {
        const QByteArray bytes = c->socket->readAll();
        // TCP keeps no frame boundaries: one read may hold part of a frame or several. The cutter
        // therefore gets the bytes in arrival order, and each payload it yields becomes one "recv"
        // line.
        auto r = c->cutter.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
        for (std::string_view p : r.payloads)
            say("recv " + readable(p));
    }

    void sendConfig(Client *c)
    {
        // With host "db" and path "/d/x.fdb" the payload is KONFIG|DBPATH|db|/d/x.fdb. The extra
        // bar below appends a fifth field that is empty. An empty host leaves its field empty but
        // keeps the bars, so the path stays in fourth place.
        std::string path = "KONFIG|DBPATH|" + o_.dbHost + "|" + o_.dbPath;
        if (o_.fifthField)
            path += "|";
        sendFrame(c, path);
        const std::string scrambled = util::xorbytes(o_.password, o_.key);
        // Bypasses sendFrame(), which would log the payload as sent; the scrambled password can be
        // turned back with the key, so the log gets asterisks.
        write(c, srvlink::frame("KONFIG|DBACCOUNT|" + o_.user + "|" + scrambled), "KONFIG|DBACCOUNT|" + o_.user + "|***");
    }

    void broadcast(const std::string &payload)
    {
        for (auto &c : clients_)
            sendFrame(c.get(), payload);
    }
    // Sends the bytes without a frame around them, as a bare ENQ and the "raw" command need. The
    // "raw " prefix tells such log lines from framed payloads.
    void broadcastRaw(const std::string &bytes)
    {
        for (auto &c : clients_)
            write(c.get(), bytes, "raw " + readable(bytes));
    }
    void sendFrame(Client *c, const std::string &payload)
    {
        write(c, srvlink::frame(payload), readable(payload));
    }

    // Writes with the configured faults; `shown` is what the log says was sent.
    void write(Client *c, const std::string &bytes, const std::string &shown = {})
    {
        // An empty text means no log line, so "send" without a payload sends an empty frame
        // silently.
        if (!shown.empty())
            say("sent " + shown);
        std::string out = bytes;
        // Applies to unframed bytes too: a lone ENQ goes out as xx<ETX>junk<ENQ><ETX>zz.
        if (o_.garbage)
            out = "xx\x03junk" + out + "\x03zz";
        QTcpSocket *s = c->socket;
        if (o_.bytewise) {
            for (char ch : out) {
                s->write(&ch, 1);
                // Without a flush per byte the socket would gather the bytes in its buffer and
                // write them together.
                s->flush();
                s->waitForBytesWritten(50);
            }
        } else if (o_.split && out.size() > 1) {
            // The pause lets the client read the first half on its own; writing
            // in place keeps the frames in order.
            const size_t half = out.size() / 2;
            // Seven bytes go out as three and then four. A single byte, such as a plain ENQ,
            // cannot be halved and takes the last branch.
            s->write(out.data(), qint64(half));
            s->flush();
            s->waitForBytesWritten(50);
            // This blocks the event loop, so a broadcast to several clients takes at least this
            // long for each of them.
            QThread::msleep(30);
            s->write(out.data() + half, qint64(out.size() - half));
        } else {
            s->write(out.data(), qint64(out.size()));
        }
    }

    Options o_;
    QTcpServer server_;
    QTimer enq_;
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace

// Reads the options, then either creates the demo database and exits or serves until told to quit.
// Returns 2 for a malformed --listen or --key and 1 when creating the database or listening fails.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qavsim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "QAV server simulator. Commands on standard input: update, pateingabe, send <payload>,\n"
        "raw <bytes with \\xNN>, enq, config, close, abort, quit."));
    p.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port to listen on (default 127.0.0.1:2200; port 0 picks a free one)."), QStringLiteral("HOST:PORT"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), QStringLiteral("Database host sent in KONFIG|DBPATH (empty: embedded engine)."), QStringLiteral("HOST"));
    const QCommandLineOption dbPath(QStringLiteral("db-path"), QStringLiteral("Database path sent in KONFIG|DBPATH."), QStringLiteral("PATH"));
    const QCommandLineOption fifth(QStringLiteral("fifth-field"), QStringLiteral("Send KONFIG|DBPATH with a fifth field: the client then uses the link's host."));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Database user (default SYSDBA)."), QStringLiteral("USER"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Database password; sent scrambled, never printed. Default: $QAVSIM_PASSWORD or empty."), QStringLiteral("PASSWORD"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Password key, 0..255 (default 90)."), QStringLiteral("KEY"));
    const QCommandLineOption enq(QStringLiteral("enq-interval"), QStringLiteral("Milliseconds between ENQs, 0 for none (default 5000)."), QStringLiteral("MS"));
    const QCommandLineOption bytewise(QStringLiteral("bytewise"), QStringLiteral("Fault: write every byte separately."));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Fault: garbage and stray ETX around every frame."));
    const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Fault: write every frame in two parts."));
    const QCommandLineOption noConfig(QStringLiteral("no-config"), QStringLiteral("Send nothing on connect (the \"config\" command sends path and account)."));
    const QCommandLineOption eofQuits(QStringLiteral("quit-on-eof"), QStringLiteral("Quit when standard input ends."));
    const QCommandLineOption create(QStringLiteral("create-demo-db"), QStringLiteral("Create the demo database at CONNECTION (host:path or path) and exit."), QStringLiteral("CONNECTION"));
    p.addOptions({listen, dbHost, dbPath, fifth, user, password, key, enq, bytewise, garbage, split, noConfig, eofQuits, create});
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // known ones.
    p.process(app);

    Options o;
    if (p.isSet(user))
        o.user = p.value(user).toStdString();
    // Tests whether the option was given, not whether it has text: an explicitly empty --password
    // wins over the environment variable.
    o.password = p.isSet(password) ? p.value(password).toStdString() : qEnvironmentVariable("QAVSIM_PASSWORD").toStdString();

    // Comes before the network options are examined, so those have no effect together with
    // --create-demo-db. The user and password above are already settled because creation needs
    // them.
    if (p.isSet(create)) {
        try {
            qavsim::createDemoDatabase(p.value(create).toStdString(), o.user, o.password);
            say("created " + p.value(create).toStdString());
            return 0;
        } catch (const std::exception &e) {
            std::cerr << "qavsim: " << e.what() << "\n";
            return 1;
        }
    }

    if (p.isSet(listen)) {
        const QString v = p.value(listen);
        // The last colon separates the port, so an IPv6 address keeps its own: "::1:2200" gives
        // "::1" and 2200. A colon in first place means an empty host and is refused.
        const int colon = int(v.lastIndexOf(QLatin1Char(':')));
        bool ok = colon > 0;
        const uint port = ok ? v.mid(colon + 1).toUInt(&ok) : 0;
        // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
        if (!ok || port > 65535) {
            std::cerr << "qavsim: --listen takes HOST:PORT\n";
            return 2;
        }
        o.listenHost = v.left(colon);
        o.listenPort = quint16(port);
    }
    o.dbHost = p.value(dbHost).toStdString();
    o.dbPath = p.value(dbPath).toStdString();
    o.fifthField = p.isSet(fifth);
    if (p.isSet(key)) {
        bool ok;
        // Base 0 takes the number's prefix into account: 90 and 0x5A give the same key, and a
        // leading zero means octal.
        const uint k = p.value(key).toUInt(&ok, 0);
        if (!ok || k > 255) {
            std::cerr << "qavsim: --key takes 0..255\n";
            return 2;
        }
        o.key = std::uint8_t(k);
    }
    if (p.isSet(enq))
        o.enqInterval = p.value(enq).toInt();
    o.bytewise = p.isSet(bytewise);
    o.garbage = p.isSet(garbage);
    o.split = p.isSet(split);
    o.sendConfigOnConnect = !p.isSet(noConfig);

    Server server(o);
    // The port is bound before any command is read, so the "listening" line precedes all replies
    // to input.
    if (!server.listen())
        return 1;
    const bool quitOnEof = p.isSet(eofQuits);
    // Holds the unfinished last line between reads. The callback uses it and `server` by
    // reference, which works because it runs inside app.exec() below, while both still exist.
    std::string pending;
    qavsim::readstandardinput(
        &app,
        [&](const QByteArray &piece) {
            // Lines are taken from the front without erasing per line, and the search
            // resumes where the last read stopped: a megabyte line stays linear.
            const size_t scanFrom = pending.size();
            // What was left over holds no newline, so the search may begin at the new bytes. With
            // "upd" pending and "ate\nen" read, it starts at 3, finds the newline at 6, runs
            // "update" and leaves "en" for the next read.
            pending.append(piece.constData(), size_t(piece.size()));
            size_t start = 0;
            for (size_t nl = pending.find('\n', scanFrom); nl != std::string::npos;
                 nl = pending.find('\n', start)) {
                std::string line = pending.substr(start, nl - start);
                start = nl + 1;
                // Accepts lines ended by CR LF, as piped on Windows; otherwise the CR would become
                // part of the verb or payload.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                server.command(line);
            }
            // Drops all finished lines in one go; with no newline found, `start` is 0 and nothing
            // is removed.
            pending.erase(0, start);
        },
        [quitOnEof] {
            if (quitOnEof)
                QCoreApplication::quit(); // the controlling process is gone
            // otherwise keep serving until killed
        });
    return app.exec();
}
