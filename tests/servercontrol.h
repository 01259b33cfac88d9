#pragma once
// Stopping, killing and starting the shared loopback Firebird server from a test.
#include "dbfixture.h"

#include <QProcess>

inline bool serverCommand(const QString &verb)
{
    QProcess p;
    p.start(QStringLiteral(ROZ_SOURCE_DIR "/scripts/firebird-server"), {verb});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Stops and restarts the shared server: only where the run may do so.
#define REQUIRE_SERVER_CONTROL()                                                                   \
    do {                                                                                           \
        REQUIRE_SERVER();                                                                          \
        if (!qEnvironmentVariableIsSet("ROZ_REQUIRE_SERVER"))                                      \
            QSKIP("stops the shared server: only under scripts/test (ROZ_REQUIRE_SERVER=1)");      \
    } while (0)

// Whatever a test did to the server, it runs again afterwards.
struct ServerBack {
    ~ServerBack() { serverCommand(QStringLiteral("start")); }
};
