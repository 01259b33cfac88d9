#pragma once
// Real Firebird databases for the tests: embedded files in a scratch folder,
// and the loopback server when it runs.
#include "db/connection.h"
#include "db/fbapi.h"
#include "demodb.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The SYSDBA password of the loopback server, or empty when there is none.
// A run under Wine cannot read the server's file and is handed it instead.
inline std::string serverPassword()
{
    if (qEnvironmentVariableIsSet("ROZ_SERVER_PASSWORD"))
        return qEnvironmentVariable("ROZ_SERVER_PASSWORD").toStdString();
    return qavsim::localServerPassword();
}

inline bool serverRunning(quint16 port = 3050)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(1000);
}

// The second loopback server, which does not encrypt its links
// (scripts/firebird-server start-plain): its host as Firebird names it.
inline constexpr char plainServerHost[] = "127.0.0.1/3051";
#define REQUIRE_PLAIN_SERVER()                                                                     \
    do {                                                                                           \
        if (!serverRunning(3051) || serverPassword().empty()) {                                    \
            if (qEnvironmentVariableIsSet("ROZ_REQUIRE_PLAIN_SERVER"))                             \
                QFAIL("the unencrypted server on 127.0.0.1:3051 is required (scripts/firebird-server start-plain)"); \
            QSKIP("no unencrypted Firebird server on 127.0.0.1:3051");                             \
        }                                                                                          \
    } while (0)

// Skips a test that needs the server, unless the run demands it (scripts/test does).
#define REQUIRE_SERVER()                                                                           \
    do {                                                                                           \
        if (!serverRunning() || serverPassword().empty()) {                                        \
            if (qEnvironmentVariableIsSet("ROZ_REQUIRE_SERVER"))                                   \
                QFAIL("the Firebird server on 127.0.0.1:3050 is required (scripts/firebird-server start)"); \
            QSKIP("no Firebird server on 127.0.0.1:3050");                                         \
        }                                                                                          \
    } while (0)

// Skips a test that needs the Firebird client library where there is none (the
// Windows build has no fbclient.dll), unless the run demands the database.
#define REQUIRE_CLIENT_LIBRARY()                                                                   \
    do {                                                                                           \
        try {                                                                                      \
            db::fbapi();                                                                           \
        } catch (const std::exception &e) {                                                        \
            if (qEnvironmentVariableIsSet("ROZ_REQUIRE_SERVER"))                                   \
                QFAIL(e.what());                                                                   \
            QSKIP(e.what());                                                                       \
        }                                                                                          \
    } while (0)

// A demo database, opened embedded or through the server.
class DemoDb {
public:
    // On the server: a file the server creates (and owns) in /tmp, or in
    // ROZ_TEST_DB_DIR (a run of many seeds keeps them in memory).
    struct OnServer {};
#ifndef _WIN32
    // Embedded: a file in a scratch folder.
    DemoDb() : path(dir.filePath(QStringLiteral("demo.fdb")).toStdString())
    {
        qavsim::createDemoDatabase(path, "SYSDBA", "");
    }
#else
    // Firebird's client library for Windows has no embedded engine: every
    // database of the tests is the loopback server's.
    DemoDb() : DemoDb(OnServer{}) {}
#endif
    explicit DemoDb(OnServer, std::string onHost = "127.0.0.1") : host(std::move(onHost)), password(serverPassword())
    {
        static int n = 0;
        const QByteArray folder = qEnvironmentVariableIsEmpty("ROZ_TEST_DB_DIR") ? QByteArray("/tmp")
                                                                                  : qgetenv("ROZ_TEST_DB_DIR");
        path = folder.toStdString() + "/roz-test-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
               std::to_string(++n) + ".fdb";
        QFile::remove(QString::fromStdString(path));
        qavsim::createDemoDatabase(host + ":" + path, "SYSDBA", password);
    }
    ~DemoDb()
    {
        if (!host.empty())
            QFile::remove(QString::fromStdString(path));
    }
    // The simulator's arguments that hand this database to the client.
    QStringList simulatorArgs() const
    {
        return {QStringLiteral("--db-host"), QString::fromStdString(host), QStringLiteral("--db-path"),
                QString::fromStdString(path), QStringLiteral("--password"), QString::fromStdString(password)};
    }
    // What a user types to name it: host:path on the server, else the path.
    std::string connection() const { return host.empty() ? path : host + ":" + path; }
    // A connection of its own, as another workstation would have.
    std::unique_ptr<db::Connection> connect() const
    {
        auto c = std::make_unique<db::Connection>();
        c->setHostName(host);
        c->setDatabase(path);
        c->setUser("SYSDBA");
        c->setPassword(password);
        c->connect();
        return c;
    }
    QTemporaryDir dir;
    std::string host, path, password;
};
